#pragma once

// The data of a stored (uncompressed) member, copied as it lies in the archive.

#include "install/packages/ZipEntryStream.h"

namespace install {

class StoredEntryStream final : public ZipEntryStream {
 public:
  // The member's data begins at dataStart in archive.
  StoredEntryStream(FileHandle& archive, const ZipEntry& entry, std::int64_t dataStart);

  // Copies up to size bytes. Once the member's bytes are exhausted (or the
  // file ended early), the result is kEnd or kError by the CRC-32.
  std::int64_t Read(void* buffer, std::size_t size) override;
};

}  // namespace install
