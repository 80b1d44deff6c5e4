#include "install/packages/FileHandle.h"

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/platform/Descriptor.h"

namespace install {

FileHandle::FileHandle(int descriptor, FileMode mode)
    : descriptor_(descriptor), mode_(mode) {}

FileHandle::~FileHandle() { ::close(descriptor_); }

std::int64_t FileHandle::Read(void* buffer, std::size_t count) {
  if (count == 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(descriptor_, out + done, count - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return done == 0 ? -1 : static_cast<std::int64_t>(done);
}

std::int64_t FileHandle::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  if (count == 0 || offset < 0) return 0;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(descriptor_, out + done, count - done,
                                static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (got == 0) break;  // end of file
    done += static_cast<std::size_t>(got);
  }
  return done == 0 ? -1 : static_cast<std::int64_t>(done);
}

std::int64_t FileHandle::Write(const void* buffer, std::size_t count) {
  // Append mode was opened with O_APPEND: the kernel moves to the end of
  // the file before every write.
  const auto* in = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor_, in + done, count - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (put == 0) break;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t FileHandle::Seek(std::int64_t distance, SeekOrigin origin) {
  int whence = SEEK_SET;
  switch (origin) {
    case SeekOrigin::Start: whence = SEEK_SET; break;
    case SeekOrigin::Current: whence = SEEK_CUR; break;
    case SeekOrigin::End: whence = SEEK_END; break;
  }
  const off_t position = ::lseek(descriptor_, static_cast<off_t>(distance), whence);
  return position < 0 ? -1 : static_cast<std::int64_t>(position);
}

bool FileHandle::Sync() { return ::fsync(descriptor_) == 0; }

std::int64_t FileHandle::Size() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return -1;
  return static_cast<std::int64_t>(status.st_size);
}

std::optional<FileStamp> FileHandle::Stamp() const {
  struct stat status {};
  if (::fstat(descriptor_, &status) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::int64_t>(status.st_size), nanoseconds(status.st_mtim), nanoseconds(status.st_ctim)};
}

std::unique_ptr<FileHandle> OpenFile(const std::filesystem::path& path,
                                     FileMode mode) {
  // O_NONBLOCK lets the open of a pipe return at once; it is cleared again
  // once the file is known to be a regular one.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::CreateNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
  }
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), flags, 0666);  // the umask trims it
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return nullptr;

  // Only regular files are package, checksum or archive files: a directory
  // opens read-only on Linux but cannot be read, and a pipe or a device
  // could keep a read waiting forever.
  struct stat status {};
  const int statusFlags = ::fcntl(descriptor, F_GETFL);
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || statusFlags < 0 ||
      ::fcntl(descriptor, F_SETFL, statusFlags & ~O_NONBLOCK) != 0) {
    ::close(descriptor);
    return nullptr;
  }
  return std::unique_ptr<FileHandle>(new FileHandle(descriptor, mode));
}

std::unique_ptr<FileHandle> OpenFileBelow(const InstallRoot& root, const std::filesystem::path& relative,
                                          FileMode mode, bool createFolders) {
  // O_NONBLOCK keeps a FIFO planted in the folder from blocking the open;
  // only regular files pass the check below, which then drops the flag.
  int flags = O_NONBLOCK;
  switch (mode) {
    case FileMode::Read: flags |= O_RDONLY; break;
    case FileMode::Append: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    case FileMode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case FileMode::CreateNoFollow: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  Descriptor file(root.OpenFile(relative, flags, createFolders));
  if (file.get() < 0) return nullptr;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  const int statusFlags = ::fcntl(file.get(), F_GETFL);
  if (statusFlags < 0 || ::fcntl(file.get(), F_SETFL, statusFlags & ~O_NONBLOCK) != 0) return nullptr;
  return std::unique_ptr<FileHandle>(new FileHandle(file.Release(), mode));
}

bool RemoveFileBelow(const InstallRoot& root, const std::filesystem::path& relative) {
  return root.RemoveFile(relative);
}

void CloseFile(std::unique_ptr<FileHandle> file) { file.reset(); }

}  // namespace install
