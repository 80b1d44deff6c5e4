#include "install/packages/ExtractArchive.h"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>
#include <vector>

#include "install/packages/FileHandle.h"
#include "install/packages/RelativeName.h"
#include "install/packages/ZipArchive.h"
#include "install/packages/ZipEntryStream.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Member data is moved in pieces of this size through one buffer.
constexpr std::size_t kPieceSize = 4096;
// Unpacked bytes gather in a buffer of this size before each write, so the
// small pieces do not cost a system call each.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbandoned(const std::atomic<bool>* abandon) {
  return abandon != nullptr && abandon->load(std::memory_order_relaxed);
}

// A file being unpacked, written through the shared write buffer.
class OutputFile {
 public:
  explicit OutputFile(std::vector<unsigned char>& buffer) : buffer_(buffer) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  // Creates relative below root, or empties it when it exists. A symbolic
  // link or a special file in its place is refused, never written through.
  bool Create(const InstallRoot& root, const fs::path& relative) {
    file_ = OpenFileBelow(root, relative, FileMode::CreateNoFollow);
    return file_ != nullptr;
  }

  // Appends count bytes. Returns false once a write has fallen short.
  bool Write(const unsigned char* bytes, std::size_t count) {
    if (used_ + count > buffer_.size() && !Flush()) return false;
    if (count >= buffer_.size()) return WriteAll(bytes, count);
    std::copy_n(bytes, count, buffer_.data() + used_);
    used_ += count;
    return true;
  }

  // Writes what is buffered and closes the file. Returns false when any
  // write fell short.
  bool Close() {
    if (!file_) return healthy_;
    Flush();
    file_.reset();
    return healthy_;
  }

 private:
  bool Flush() {
    const bool written = WriteAll(buffer_.data(), used_);
    used_ = 0;
    return written;
  }

  bool WriteAll(const unsigned char* bytes, std::size_t count) {
    if (healthy_ && count > 0) healthy_ = file_->Write(bytes, count) == static_cast<std::int64_t>(count);
    return healthy_;
  }

  std::vector<unsigned char>& buffer_;  // shared write buffer; not owned
  std::size_t used_ = 0;                // bytes waiting in buffer_
  std::unique_ptr<FileHandle> file_;    // the open file, or none
  bool healthy_ = true;                 // no write has fallen short
};

// Copies one member's data into relative below root. Returns false on any
// failure; the file keeps what was written before it.
bool ExtractFile(ZipArchive& archive, const ZipEntry& entry, const InstallRoot& root, const fs::path& relative,
                 std::vector<unsigned char>& writeBuffer,
                 const std::atomic<bool>* abandon) {
  OutputFile file(writeBuffer);
  if (!file.Create(root, relative)) return false;
  const std::unique_ptr<ZipEntryStream> stream = archive.OpenEntryStream(entry);
  if (!stream) return false;

  std::array<unsigned char, kPieceSize> piece;
  for (;;) {
    if (IsAbandoned(abandon)) return false;
    const std::int64_t delivered = stream->Read(piece.data(), piece.size());
    if (delivered == ZipEntryStream::kEnd) return file.Close();
    if (delivered < 0) return false;
    if (!file.Write(piece.data(), static_cast<std::size_t>(delivered))) return false;
  }
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  return !name.empty() && name.front() != '-' && IsSafeRelativeName(name);
}

std::string ToNativeSeparators(std::string_view name) {
  std::string native(name);
  std::replace_if(native.begin(), native.end(), IsSeparator, fs::path::preferred_separator);
  return native;
}

bool CreateDirectoryPath(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return true;
  fs::create_directories(path, error);
  return !error && fs::is_directory(path, error);
}

bool CreateParentDirectories(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return false;
  return CreateDirectoryPath(parent);
}

bool ExtractArchive(const fs::path& archivePath, const InstallRoot& destination,
                    const std::atomic<bool>* abandon) {
  ZipArchive archive;
  if (!archive.Open(archivePath, abandon)) return false;

  std::vector<unsigned char> writeBuffer(kWriteBufferSize);
  for (const ZipEntry& entry : archive.entries()) {
    if (IsAbandoned(abandon)) return false;
    if (!IsSafeEntryName(entry.name) || entry.IsEncrypted()) return false;
    const fs::path relative = ToNativeSeparators(entry.name);
    // Every folder along the way is created or entered without following a
    // link: a link inside the install folder fails the archive.
    if (entry.IsDirectory()) {
      if (!destination.CreateFolders(relative)) return false;
      continue;
    }
    if (!destination.CreateFolders(relative.parent_path()) ||
        !ExtractFile(archive, entry, destination, relative, writeBuffer, abandon))
      return false;
  }
  return true;
}

}  // namespace install
