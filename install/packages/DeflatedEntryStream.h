#pragma once

// The data of a deflated member, inflated with zlib (raw deflate, 32 KiB
// window) through one 32 KiB input buffer.

#include <array>

#include <zlib.h>

#include "install/packages/ZipEntryStream.h"

namespace install {

class DeflatedEntryStream final : public ZipEntryStream {
 public:
  // archive must be positioned at the member's data, which starts at
  // dataStart. When zlib cannot be set up the stream only fails.
  DeflatedEntryStream(FileHandle& archive, const ZipEntry& entry, std::int64_t dataStart);
  ~DeflatedEntryStream() override;

  // Inflates into up to size bytes. Output beyond the member's uncompressed
  // size fails at once (kError), before those bytes are delivered. After the deflate stream's end, the next
  // call finishes: with flag bit 3 it reads the data descriptor that follows
  // the compressed data and takes the CRC-32 from it, then answers kEnd or
  // kError by the CRC-32.
  std::int64_t Read(void* buffer, std::size_t size) override;

 private:
  // Releases zlib and checks the CRC-32 (and the data descriptor).
  std::int64_t FinishStream();

  // Compressed bytes taken per read of the archive.
  static constexpr std::size_t kInputSize = 32 * 1024;

  z_stream zlib_{};                              // inflate state
  bool zlibLive_ = false;                        // zlib_ still needs inflateEnd
  bool failed_ = false;                          // set up or finish failed, or finished
  bool ended_ = false;                           // inflate reported the stream's end
  const bool hasDescriptor_;                     // flag bit 3: sizes after the data
  const std::uint32_t expectedSize_;             // the member's uncompressed size
  std::uint64_t delivered_ = 0;                  // bytes inflated so far
  const std::int64_t dataEnd_;                   // where the compressed data ends
  std::array<unsigned char, kInputSize> input_;  // compressed bytes read ahead
};

}  // namespace install
