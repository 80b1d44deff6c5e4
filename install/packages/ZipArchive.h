#pragma once

// The installer's zip reader: opens an archive, lists its members from the
// central directory and hands out a stream of one member's data. It reads
// stored and deflated members of single-disk archives and nothing else.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "install/packages/FileHandle.h"
#include "install/packages/ZipFormat.h"

namespace install {

class ZipEntryStream;

// One member of an archive, as its central-directory record describes it.
struct ZipEntry {
  std::uint16_t flags = 0;               // general purpose bit flag
  std::uint16_t method = 0;              // 0 stored, 8 deflated
  std::uint32_t crc = 0;                 // CRC-32 of the uncompressed data
  std::uint32_t compressedSize = 0;      // bytes of data in the archive
  std::uint32_t uncompressedSize = 0;    // bytes once unpacked
  std::uint32_t localHeaderOffset = 0;   // where the member's local header starts
  std::string name;                      // the stored name, raw bytes

  // A directory's name ends with '/'.
  bool IsDirectory() const { return !name.empty() && name.back() == '/'; }
  // Flag bit 0 marks encrypted data, which this reader cannot unpack.
  bool IsEncrypted() const { return (flags & zip::kFlagEncrypted) != 0; }
};

class ZipArchive {
 public:
  ZipArchive() = default;
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;
  ~ZipArchive() = default;

  // Opens the archive at path and reads its central directory. Returns
  // false, with the archive closed and no entries, when the file cannot be
  // read, has no end record within the last 64 KiB, spans several disks, or
  // holds a central-directory record that is damaged or uses a compression
  // method other than stored or deflated. When abandon is given and becomes
  // true, reading the central directory stops at the next record (false).
  bool Open(const std::filesystem::path& path, const std::atomic<bool>* abandon = nullptr);

  // Closes the file and drops the entries. Streams handed out must be gone.
  void Close();

  // The members in central-directory order; empty while closed.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // The archive comment (empty when the file ends before it).
  const std::string& comment() const { return comment_; }

  // Opens a stream over entry's data (entry must come from entries()).
  // Returns none for a directory, an encrypted member, a member whose local
  // header is missing or damaged, or an unknown method. The stream reads
  // this archive's file with positioned reads, so streams of one archive
  // may be opened and read on several threads at once; drop them all
  // before the archive closes.
  std::unique_ptr<ZipEntryStream> OpenEntryStream(const ZipEntry& entry) const;

 private:
  // Finds the end of central directory record; returns its offset or -1.
  std::int64_t FindEndRecord();
  // Reads the central directory from offset up to the end record at end.
  bool ReadCentralDirectory(std::uint32_t offset, std::int64_t end, const std::atomic<bool>* abandon);

  std::unique_ptr<FileHandle> file_;  // the open archive; none while closed
  std::int64_t size_ = 0;             // its length in bytes
  std::vector<ZipEntry> entries_;     // central-directory order
  std::string comment_;               // from the end record
};

}  // namespace install
