// Feeds arbitrary bytes to the package-file reader as a file. Every record
// it accepts must come back the same after a write and a second read.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "install/packages/PackageFile.h"

namespace {

using namespace install;

// An in-memory file, reopened by path like any other file.
struct MemoryFile {
  MemoryFile() : fd(memfd_create("package", 0)), path("/proc/self/fd/" + std::to_string(fd)) {}
  ~MemoryFile() { close(fd); }
  void Fill(const std::uint8_t* data, std::size_t size) const {
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
  }
  int fd;
  std::string path;
};

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void CheckRoundTrip(const Package& package, const MemoryFile& scratch) {
  scratch.Fill(nullptr, 0);
  {
    auto out = OpenFile(scratch.path, FileMode::Create);
    Check(out && WritePackageFileHeader(*out, 1) && WritePackageRecord(*out, package));
  }
  auto in = OpenFile(scratch.path, FileMode::Read);
  Check(in != nullptr);
  auto header = ReadPackageFileHeader(*in);
  Check(header.has_value());
  Package again;
  Check(ReadPackageRecord(*in, *header, again));
  Check(again.name() == package.name() && again.text() == package.text());
  Check(again.Size() == package.Size() && again.number1() == package.number1() &&
        again.number2() == package.number2() && again.flags() == package.flags());
  Check(again.ItemCount() == package.ItemCount());
  for (std::size_t i = 0; i < package.items().size(); ++i) {
    const PackageItem& a = *package.items()[i];
    const PackageItem& b = *again.items()[i];
    Check(a.name() == b.name() && a.text() == b.text() && a.value() == b.value());
    Check(a.HasSharedName() == b.HasSharedName());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile input;
  static const MemoryFile scratch;
  input.Fill(data, size);
  auto file = OpenFile(input.path, FileMode::Read);
  Check(file != nullptr);
  auto header = ReadPackageFileHeader(*file);
  if (!header) return 0;
  // A bounded number of records: the count field is outside input.
  Package package;
  for (std::uint32_t i = 0; i < header->package_count && i < 64; ++i) {
    if (!ReadPackageRecord(*file, *header, package)) break;
    // Whatever was read is valid input for the writer.
    Check(package.name().size() <= 255 && package.text().size() <= 255);
    CheckRoundTrip(package, scratch);
  }
  return 0;
}
