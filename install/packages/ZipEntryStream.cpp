#include "install/packages/ZipEntryStream.h"

#include <zlib.h>

namespace install {

ZipEntryStream::ZipEntryStream(FileHandle& archive, const ZipEntry& entry,
                               std::uint64_t remaining)
    : archive_(archive),
      expectedCrc_(entry.crc),
      remaining_(remaining),
      crc_(static_cast<std::uint32_t>(crc32(0, Z_NULL, 0))) {}

void ZipEntryStream::AddToCrc(const unsigned char* bytes, std::size_t count) {
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes, count));
}

}  // namespace install
