#pragma once

// A reader of one archive member's data that checks its CRC-32 at the end.
// Each compression method has its own kind (StoredEntryStream,
// DeflatedEntryStream); ZipArchive::OpenEntryStream picks the right one.

#include <cstddef>
#include <cstdint>

#include "install/packages/FileHandle.h"
#include "install/packages/ZipArchive.h"

namespace install {

class ZipEntryStream {
 public:
  // Read results besides a byte count.
  static constexpr std::int64_t kEnd = -1;    // all data delivered, CRC-32 matched
  static constexpr std::int64_t kError = -2;  // damaged data, read failure or CRC mismatch

  ZipEntryStream(const ZipEntryStream&) = delete;
  ZipEntryStream& operator=(const ZipEntryStream&) = delete;
  virtual ~ZipEntryStream() = default;

  // Delivers up to size bytes of the member's data into buffer. Returns the
  // number of bytes delivered, which may be 0 while input is still being
  // taken in; kEnd once everything was delivered and the CRC-32 of it equals
  // the member's; kError on any failure. A size of 0 delivers nothing.
  virtual std::int64_t Read(void* buffer, std::size_t size) = 0;

 protected:
  // archive must outlive the stream; dataStart is where the member's data
  // begins and remaining the number of bytes of the archive this stream may
  // still read from there. Reads are positioned: streams over one archive
  // do not share a file position, so several may run at once.
  ZipEntryStream(FileHandle& archive, const ZipEntry& entry, std::int64_t dataStart,
                 std::uint64_t remaining);

  // Reads up to count bytes at the stream's position and moves it on, as
  // FileHandle::Read answers: the bytes read, -1 at the end of the file, 0
  // on failure.
  std::int64_t ReadArchive(void* buffer, std::size_t count);

  // Adds delivered bytes to the running CRC-32.
  void AddToCrc(const unsigned char* bytes, std::size_t count);

  // The end result: kEnd when the running CRC-32 matches, else kError.
  std::int64_t Finish() const { return crc_ == expectedCrc_ ? kEnd : kError; }

  FileHandle& archive_;          // the archive file; not owned
  std::int64_t position_;        // where the next archive byte is read
  std::uint32_t expectedCrc_;    // the member's CRC-32
  std::uint64_t remaining_;      // archive bytes still to read
  std::uint32_t crc_;            // CRC-32 of the bytes delivered so far
};

}  // namespace install
