#pragma once

// A small wrapper over one open file, used by the package files, the checksum
// lists, the package transfer and the zip reader. Every operation reports its
// outcome as a result; nothing here throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "install/platform/InstallRoot.h"

namespace install {

// How a file is opened.
enum class FileMode {
  Read,    // read only; the file must exist
  Append,  // write only; created when missing, kept when present, every
           // write goes to the end of the file
  Create,  // read and write; created when missing, emptied when present
  CreateNoFollow,  // write only; as Create, but a symbolic link in the
                   // file's place is refused, never written through
};

// What the file system records of a file's identity and last change: equal
// stamps of one path mean the file was neither replaced nor written between
// them (as far as the file system's clock can tell).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // last write of the contents
  std::int64_t changedNs = 0;   // last change of contents or attributes
  bool operator==(const FileStamp&) const = default;
};

// Where a Seek distance is measured from.
enum class SeekOrigin { Start, Current, End };

class FileHandle {
 public:
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // Closes the file.
  ~FileHandle();

  // Reads up to count bytes into buffer, stopping early only at the end of
  // the file. Returns the number of bytes read, -1 when no byte was left
  // (end of file), or 0 when the read failed (also for a count of 0).
  std::int64_t Read(void* buffer, std::size_t count);

  // Writes count bytes from buffer. Returns the number of bytes written,
  // which is less than count only when the write failed part way, or 0 on
  // failure. In Append mode every write lands at the end of the file.
  std::int64_t Write(const void* buffer, std::size_t count);

  // Reads up to count bytes starting at offset, as Read does, without using
  // or moving the file position: a failed or short read leaves nothing for
  // the next one to make up for.
  std::int64_t ReadAt(std::int64_t offset, void* buffer, std::size_t count);

  // Moves the file position by distance from origin. Returns the new
  // position from the start of the file, or -1 on failure (for example a
  // position before the start).
  std::int64_t Seek(std::int64_t distance, SeekOrigin origin);

  // Returns the current length of the file in bytes, or -1 on failure.
  // The file position does not move.
  std::int64_t Size() const;

  // The file's identity and change times now; none when they cannot be read.
  std::optional<FileStamp> Stamp() const;

  // Flushes what was written to the disk. False when the flush failed.
  bool Sync();

  // The mode the file was opened with.
  FileMode mode() const { return mode_; }

 private:
  friend std::unique_ptr<FileHandle> OpenFile(const std::filesystem::path&,
                                              FileMode);
  friend std::unique_ptr<FileHandle> OpenFileBelow(const InstallRoot&, const std::filesystem::path&, FileMode,
                                                   bool);
  FileHandle(int descriptor, FileMode mode);

  const int descriptor_;  // the open file; owned, closed by the destructor
  const FileMode mode_;   // the mode it was opened with
};

// Opens path in mode. Returns none when the file cannot be opened (Read mode
// on a missing file, no permission, ...) or is no regular file: a directory,
// a pipe or a device, whose open or read could wait forever, is refused
// without waiting. Created files get the normal permissions of a user file.
std::unique_ptr<FileHandle> OpenFile(const std::filesystem::path& path,
                                     FileMode mode);

// Opens the regular file relative below the install folder root in mode,
// through InstallRoot::OpenFile: no link followed on any part, a ".." part
// or an absolute relative gives none. With createFolders, the install folder
// and the missing folders along relative are created first.
std::unique_ptr<FileHandle> OpenFileBelow(const InstallRoot& root, const std::filesystem::path& relative,
                                          FileMode mode, bool createFolders = false);

// Removes the file relative below root; a link in the file's own place is
// removed as a link, never followed. False when nothing was removed.
bool RemoveFileBelow(const InstallRoot& root, const std::filesystem::path& relative);

// Closes and frees file; none is allowed. Dropping the pointer does the same.
void CloseFile(std::unique_ptr<FileHandle> file);

}  // namespace install
