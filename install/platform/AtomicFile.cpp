/*
 * Replaces files through a temporary in the target's own folder, by two routes: TemporaryFile
 * works with plain paths, CopyFileBelowAtomically with an InstallRoot. Both first clear leftovers
 * of the same prefix, then create the temporary, fill it with WriteAll, set its mode, fsync, close
 * and rename. The rename comes last because it is the step that makes the new content visible
 * under the target's name. A failure before it removes the temporary and leaves the target as it
 * was.
 */
#include "install/platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

namespace install {

namespace fs = std::filesystem;

namespace {

// Writes all of `data` to `fd`, retrying short writes.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    // If 4096 of 65536 bytes were taken, the next round writes the other 61440 from where this one
    // stopped.
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The name of target's temporaries before mkstemp's six characters.
std::string TemporaryPrefix(const fs::path& target) { return "." + target.filename().string() + "."; }

// A temporary file beside `target`, open for writing, removed again unless
// Commit renames it over the target. One writer of a file at a time: a
// new one clears what an earlier, killed one left.
class TemporaryFile {
 public:
  explicit TemporaryFile(const fs::path& target) : target_(target) {
    // Must run before mkstemp: the new temporary's name fits the same pattern and would be deleted
    // too.
    RemoveStaleTemporaries(target.parent_path(), TemporaryPrefix(target));
    // For "entry.desktop" this gives ".entry.desktop.XXXXXX" in the same folder, since rename
    // cannot cross file systems. mkstemp overwrites the six X in place.
    std::string pattern = (target.parent_path() / (TemporaryPrefix(target) + "XXXXXX")).string();
    fd_ = ::mkstemp(pattern.data());
    // Left empty on failure, so the destructor never unlinks a name that was not created.
    if (fd_ >= 0) path_ = pattern;
  }
  // Cleans up after whatever step failed; a successful Commit has already emptied both fields,
  // which leaves nothing to do here.
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }

  // Flushes, sets the permissions and renames the file over the target.
  bool Commit(fs::perms permissions) {
    if (fd_ < 0) return false;
    // fchmod is needed because mkstemp creates the file as 0600, and unlike a creation mode it is
    // not narrowed by the umask. fsync precedes the rename so that the target's name is not given
    // to unflushed data.
    const bool flushed = ::fchmod(fd_, static_cast<mode_t>(permissions)) == 0 && ::fsync(fd_) == 0;
    const bool closed = ::close(fd_) == 0;
    // Forgotten even if close failed, as the number may soon belong to another file that the
    // destructor would then close.
    fd_ = -1;
    if (!flushed || !closed || ::rename(path_.c_str(), target_.c_str()) != 0) return false;
    // The temporary's name no longer exists; an empty path tells the destructor to leave it alone.
    path_.clear();
    return true;
  }

 private:
  fs::path target_;  // the file being replaced
  fs::path path_;    // the temporary file; empty once renamed
  int fd_ = -1;      // open for writing until Commit
};

}  // namespace

namespace {

bool IsTemporaryName(std::string_view name, std::string_view prefix) {
  // The length test comes first and keeps the iterator arithmetic in range. ".Coralbay.ico." has
  // 14 characters, so only names of 20 can match.
  return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

void RemoveStaleTemporaries(const InstallRoot& root, const fs::path& folder, std::string_view prefix) {
  const int descriptor = folder.empty() ? ::fcntl(root.descriptor(), F_DUPFD_CLOEXEC, 0)
                                        : root.OpenFile(folder, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  // On success the directory stream owns the descriptor and closedir closes it; on failure it is
  // still ours to close.
  DIR* directory = ::fdopendir(descriptor);
  if (!directory) {
    ::close(descriptor);
    return;
  }
  // Names are collected first, so that nothing is removed from the folder while readdir is walking
  // it.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(directory)) {
    if (IsTemporaryName(entry->d_name, prefix)) stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) {
    struct stat status {};
    // Examines the entry itself, not what a link points to, so a link with a fitting name is kept.
    if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      ::unlinkat(descriptor, name.c_str(), 0);
    }
  }
  ::closedir(directory);
}

bool CopyFileBelowAtomically(int source, const InstallRoot& root, const fs::path& relative, fs::perms permissions) {
  // A path such as "folder/" has no file name to build the temporary's prefix from.
  if (source < 0 || !relative.has_filename()) return false;
  const std::string prefix = TemporaryPrefix(relative);
  if (!root.Create()) return false;
  RemoveStaleTemporaries(root, relative.parent_path(), prefix);
  fs::path temporary;
  const int out = root.CreateTemporary(relative.parent_path(), prefix, temporary);
  if (out < 0) return false;
  bool copied = true;
  char buffer[65536];
  for (off_t offset = 0; copied;) {
    // Reads at an explicit offset, so the copy starts at byte 0 wherever the caller's descriptor
    // stands and leaves its position unmoved.
    const ssize_t read = ::pread(source, buffer, sizeof buffer, offset);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      // Zero is the end of the source and means success; a negative result is a read error.
      copied = read == 0;
      break;
    }
    offset += read;
    copied = WriteAll(out, buffer, static_cast<std::size_t>(read));
  }
  copied = copied && ::fchmod(out, static_cast<mode_t>(permissions)) == 0 && ::fsync(out) == 0;
  // close stands on the left so that it runs even when copying has already failed.
  copied = ::close(out) == 0 && copied;
  if (copied && root.Rename(temporary, relative)) return true;
  root.RemoveFile(temporary);
  return false;
}

void RemoveStaleTemporaries(const fs::path& folder, std::string_view prefix) {
  const auto isTemporaryName = [prefix](const std::string& name) { return IsTemporaryName(name, prefix); };
  std::error_code error;
  // The error_code forms end the loop quietly when the folder is missing or unreadable, instead of
  // throwing.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (isTemporaryName(it->path().filename().string()) && it->symlink_status(ignored).type() == fs::file_type::regular) {
      ::unlink(it->path().c_str());
    }
  }
}

bool WriteFileAtomically(const fs::path& file, std::string_view content, fs::perms permissions) {
  TemporaryFile temporary(file);
  if (temporary.fd() < 0 || !WriteAll(temporary.fd(), content.data(), content.size())) return false;
  return temporary.Commit(permissions);
}

bool CopyFileAtomically(const fs::path& source, const fs::path& destination, fs::perms permissions) {
  // Opened before the temporary is made, so a missing source leaves the destination's folder
  // untouched. When both paths are the same file, this descriptor keeps reading the old content,
  // as only the rename replaces the name.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  TemporaryFile temporary(destination);
  bool copied = temporary.fd() >= 0;
  char buffer[65536];
  while (copied) {
    const ssize_t read = ::read(in, buffer, sizeof buffer);
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      copied = read == 0;
      break;
    }
    copied = WriteAll(temporary.fd(), buffer, static_cast<std::size_t>(read));
  }
  ::close(in);
  // Commit is skipped after a failed copy, and the destructor then removes the partial temporary.
  return copied && temporary.Commit(permissions);
}

}  // namespace install
