#include "install/shell/InstallPathGuard.h"

#include "install/shell/ShellFolders.h"

#include <algorithm>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// The absolute form of `path` with links, "." and ".." resolved as far as
// the path exists, and no trailing separator.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error).lexically_normal();
  if (error) resolved = fs::absolute(path, error).lexically_normal();
  while (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
  return resolved;
}

}  // namespace

bool IsDeletableInstallPath(const fs::path& installPath, const fs::path& home, const std::vector<MountEntry>& mounts) {
  if (installPath.empty()) return false;
  const fs::path folder = Resolved(installPath);
  if (folder == folder.root_path()) return false;
  if (!home.empty()) {
    // The home folder, or a folder that holds it.
    const fs::path resolvedHome = Resolved(home);
    const auto [left, right] = std::mismatch(folder.begin(), folder.end(), resolvedHome.begin(), resolvedHome.end());
    if (left == folder.end()) return false;
  }
  for (const MountEntry& mount : mounts) {
    if (mount.mountPoint.is_absolute() && folder == Resolved(mount.mountPoint)) return false;
  }
  return true;
}

bool IsDeletableInstallPath(const fs::path& installPath) {
  return IsDeletableInstallPath(installPath, HomeFolder(), ReadMountTable());
}

}  // namespace install
