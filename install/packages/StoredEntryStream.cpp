/*
 * Passes a stored member's archive bytes straight to the caller, counting down remaining_ and
 * feeding the CRC with each piece until Finish settles the result.
 */
#include "install/packages/StoredEntryStream.h"

#include <algorithm>

namespace install {

StoredEntryStream::StoredEntryStream(FileHandle& archive, const ZipEntry& entry,
                                     std::int64_t dataStart)
    : ZipEntryStream(archive, entry, dataStart, entry.uncompressedSize) {}

std::int64_t StoredEntryStream::Read(void* buffer, std::size_t size) {
  // Answered first, since a wanted of 0 below means an exhausted member and would call Finish too
  // early.
  if (size == 0) return 0;
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, size));
  // FileHandle::Read gives -1 at the end of the file and 0 on failure.
  const std::int64_t got = wanted == 0 ? -1 : ReadArchive(buffer, wanted);
  if (got < 0) return Finish();
  if (got == 0) return kError;
  AddToCrc(static_cast<const unsigned char*>(buffer), static_cast<std::size_t>(got));
  remaining_ -= static_cast<std::uint64_t>(got);
  return got;
}

}  // namespace install
