#pragma once

// The data of a stored (uncompressed) member, copied as it lies in the archive.

#include "install/packages/ZipEntryStream.h"

namespace install {

class StoredEntryStream final : public ZipEntryStream {
 public:
  // archive must be positioned at the member's data.
  StoredEntryStream(FileHandle& archive, const ZipEntry& entry);

  // Copies up to size bytes. Once the member's bytes are exhausted (or the
  // file ended early), the result is kEnd or kError by the CRC-32.
  std::int64_t Read(void* buffer, std::size_t size) override;
};

}  // namespace install
