// Feeds arbitrary bytes to the zip reader as an archive file and reads every
// member it lists. A member that ends well must have delivered data whose
// CRC-32 is the one its record names, and a name the checks accept must stay
// inside the destination once it is a path.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "install/packages/ExtractArchive.h"
#include "install/packages/ZipArchive.h"
#include "install/packages/ZipEntryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace install;
using fuzz::Check;
using fuzz::MemoryFile;

// Members may share one highly compressed stream: the output read per input
// is capped to keep every run quick.
constexpr std::uint64_t kOutputCap = 16u << 20;

void CheckNameStaysInside(const std::string& name) {
  if (!IsSafeEntryName(name)) return;
  const std::filesystem::path destination = "/dest";
  const std::filesystem::path path =
      (destination / ToNativeSeparators(name)).lexically_normal();
  const auto [stop, unused] = std::mismatch(destination.begin(), destination.end(), path.begin());
  Check(stop == destination.end());
  Check(!ToNativeSeparators(name).empty() && ToNativeSeparators(name).front() != '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MemoryFile input("archive");
  input.Fill(data, size);

  ZipArchive archive;
  if (!archive.Open(input.path)) {
    Check(archive.entries().empty() && archive.comment().empty());
    return 0;
  }

  std::uint64_t output = 0;
  std::array<unsigned char, 4096> piece;
  for (const ZipEntry& entry : archive.entries()) {
    CheckNameStaysInside(entry.name);
    const auto stream = archive.OpenEntryStream(entry);
    if (!stream) continue;
    auto crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
    for (;;) {
      const std::int64_t got = stream->Read(piece.data(), piece.size());
      if (got == ZipEntryStream::kEnd) {
        // A descriptor may name another CRC-32 than the central record.
        if ((entry.flags & 0x08) == 0) Check(crc == entry.crc);
        break;
      }
      if (got == ZipEntryStream::kError) break;
      Check(got >= 0 && got <= static_cast<std::int64_t>(piece.size()));
      crc = static_cast<std::uint32_t>(crc32_z(crc, piece.data(), static_cast<std::size_t>(got)));
      output += static_cast<std::uint64_t>(got);
      if (output > kOutputCap) return 0;
    }
  }
  return 0;
}
