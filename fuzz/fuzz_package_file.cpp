// Feeds arbitrary bytes to the package-file reader as a file. Every record
// it accepts must come back the same after a write and a second read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "install/packages/PackageFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace install;
using fuzz::Check;
using fuzz::MemoryFile;

// Most records a file may bring into one round trip: the count field is
// outside input, and every record can carry up to 65535 items.
constexpr std::uint32_t kMaxRecords = 16;

void CheckSame(const Package& a, const Package& b) {
  Check(a.name() == b.name() && a.text() == b.text());
  Check(a.Size() == b.Size() && a.number1() == b.number1() && a.number2() == b.number2() &&
        a.flags() == b.flags());
  Check(a.ItemCount() == b.ItemCount());
  for (std::size_t i = 0; i < a.items().size(); ++i) {
    const PackageItem& x = *a.items()[i];
    const PackageItem& y = *b.items()[i];
    Check(x.name() == y.name() && x.text() == y.text() && x.value() == y.value());
    Check(x.HasSharedName() == y.HasSharedName());
  }
}

// Writes every package read into one file and reads them back: one pair of
// opens per input, not per record, keeps the fuzzer fast.
void CheckRoundTrip(const std::vector<Package>& packages, const MemoryFile& scratch) {
  const auto count = static_cast<std::uint32_t>(packages.size());
  {
    auto out = OpenFile(scratch.path, FileMode::Create);
    Check(out && WritePackageFileHeader(*out, count));
    for (const Package& package : packages) Check(WritePackageRecord(*out, package));
  }
  auto in = OpenFile(scratch.path, FileMode::Read);
  Check(in != nullptr);
  auto header = ReadPackageFileHeader(*in);
  Check(header.has_value() && header->package_count == count);
  for (const Package& package : packages) {
    Package again;
    Check(ReadPackageRecord(*in, *header, again));
    CheckSame(package, again);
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
  // An item record under two bytes takes nothing from the file, so a few
  // bytes could ask for 65535 empty items per record; with two bytes or
  // more each item costs input, and the work stays in step with the input.
  if (!header || header->item_record_size < 2) return 0;
  // Records are read into one package, as the installer reads them, so a
  // record's unnamed flags carry over from the one before.
  std::vector<Package> packages;
  Package package;
  for (std::uint32_t i = 0; i < header->package_count && i < kMaxRecords; ++i) {
    if (!ReadPackageRecord(*file, *header, package)) break;
    // Whatever was read is valid input for the writer.
    Check(package.name().size() <= 255 && package.text().size() <= 255);
    packages.emplace_back().TakeContentFrom(package);
  }
  if (!packages.empty()) CheckRoundTrip(packages, scratch);
  return 0;
}
