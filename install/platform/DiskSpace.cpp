#include "install/platform/DiskSpace.h"

#include <sys/statvfs.h>

#include <system_error>

namespace install {

std::optional<std::uint64_t> FreeDiskSpace(const std::filesystem::path& path) {
  // The non-throwing form: an empty path or a working folder that is gone
  // gives nothing.
  std::error_code absoluteError;
  std::filesystem::path folder = std::filesystem::absolute(path, absoluteError);
  if (absoluteError || path.empty()) return std::nullopt;
  while (true) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) break;
    if (!folder.has_relative_path()) return std::nullopt;  // the root is missing too
    folder = folder.parent_path();
  }
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace install
