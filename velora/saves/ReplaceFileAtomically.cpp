#include "velora/saves/ReplaceFileAtomically.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string CannotWrite(const fs::path& path, int error) {
  return "Cannot write file \"" + path.string() + "\". " + std::generic_category().message(error);
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// Creates a new, empty temporary file beside `target` and opens it for
// writing; returns the descriptor and sets `temporary` to its name, or returns
// -1 with errno set. The file is always a new one: whatever already lies at
// the chosen name is never opened, so a link planted there cannot send the
// saves elsewhere. The name is first "<target>.<pid>.tmp"; a regular file of
// ours found there is left over from an earlier run of this program under the
// same process number that did not finish, and is cleared. Anything else
// there (a link, another user's file) stays untouched and a name nobody can
// guess is used instead.
int CreateTemporary(const fs::path& target, fs::path& temporary) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  const std::string stem = target.string() + "." + std::to_string(::getpid());
  temporary = stem + ".tmp";
  int fd = ::open(temporary.c_str(), kFlags, 0666);
  if (fd >= 0 || errno != EEXIST) return fd;

  struct stat occupant {};
  if (::lstat(temporary.c_str(), &occupant) == 0 && S_ISREG(occupant.st_mode) && occupant.st_uid == ::geteuid() &&
      ::unlink(temporary.c_str()) == 0) {
    fd = ::open(temporary.c_str(), kFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
    temporary = stem + suffix;
    fd = ::open(temporary.c_str(), kFlags, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;  // errno is still EEXIST
}

}  // namespace

std::optional<std::string> ReplaceFileAtomically(const fs::path& path, std::string_view text) {
  // A link keeps pointing at the saves: the file it names is replaced.
  fs::path target = path;
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    fs::path resolved = fs::weakly_canonical(path, error);
    if (!error) target = std::move(resolved);
  }

  struct stat old_file {};
  const bool exists = ::stat(target.c_str(), &old_file) == 0;
  // Renaming would get past a write-protected file; writing in place would not.
  if (exists && ::access(target.c_str(), W_OK) != 0) return CannotWrite(target, errno);

  fs::path temporary;
  const int fd = CreateTemporary(target, temporary);
  if (fd < 0) return CannotWrite(target, errno);
  UniqueFd file(fd);
  const auto fail = [&](int error) -> std::optional<std::string> {
    ::unlink(temporary.c_str());
    return CannotWrite(target, error);
  };
  if (exists && ::fchmod(file.get(), old_file.st_mode & 07777) != 0) return fail(errno);
  if (!WriteAll(file.get(), text)) return fail(errno);
  if (::fsync(file.get()) != 0) return fail(errno);
  if (!file.Close()) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);

  // Make the rename itself durable; the data is safe either way.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return std::nullopt;
}
