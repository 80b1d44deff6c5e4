/*
 * Keeps the read position and running CRC-32 of one archive member for the streams built on it.
 */
#include "install/packages/ZipEntryStream.h"

#include <zlib.h>

namespace install {

ZipEntryStream::ZipEntryStream(FileHandle& archive, const ZipEntry& entry,
                               std::int64_t dataStart, std::uint64_t remaining)
    : archive_(archive),
      position_(dataStart),
      expectedCrc_(entry.crc),
      remaining_(remaining),
      crc_(static_cast<std::uint32_t>(crc32(0, Z_NULL, 0))) {}

std::int64_t ZipEntryStream::ReadArchive(void* buffer, std::size_t count) {
  const std::int64_t got = archive_.ReadAt(position_, buffer, count);
  // Moves on by what was read, not by count, so a short read resumes at the next unread byte;
  // remaining_ is not touched here.
  if (got > 0) position_ += got;
  return got;
}

void ZipEntryStream::AddToCrc(const unsigned char* bytes, std::size_t count) {
  crc_ = static_cast<std::uint32_t>(crc32_z(crc_, bytes, count));
}

}  // namespace install
