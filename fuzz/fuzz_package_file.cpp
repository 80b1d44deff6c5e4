// Feeds arbitrary bytes to the package-file reader as a file. Every record
// it accepts must come back the same after a write and a second read.

#include <cstddef>
#include <cstdint>
#include <string>

#include "install/packages/PackageFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace install;
using fuzz::Check;
using fuzz::MemoryFile;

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
  static const MemoryFile input("package");
  static const MemoryFile scratch("package");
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
