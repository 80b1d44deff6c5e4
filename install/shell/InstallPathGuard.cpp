/*
 * Decides whether an install folder may be deleted at all, and deletes it as a whole or only in
 * its known parts. Paths are brought to one resolved form before they are compared, so different
 * spellings of a folder count as the same. RemoveInstallFolder asks this guard first and, without
 * proof that the folder is the installer's own, removes only what the package files and fixed
 * names point to.
 */
#include "install/shell/InstallPathGuard.h"

#include "install/packages/FileHandle.h"
#include "install/packages/Package.h"
#include "install/packages/PackageFile.h"
#include "install/packages/RelativeName.h"
#include "install/packages/StagingMerge.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/Shortcuts.h"

#include <algorithm>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// The absolute form of `path` with links, "." and ".." resolved as far as
// the path exists, and no trailing separator.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  // Resolves links in the part that exists and appends the rest as it stands; if that fails, the
  // absolute path is used with its links unresolved. A trailing separator would count as an extra,
  // empty element and make equal folders differ.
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
    // Compares whole path elements. "/home" runs out against "/home/user" and is refused, as is
    // "/home/user" itself; "/home/user/games" still has "games" left and passes this check.
    const auto [left, right] = std::mismatch(folder.begin(), folder.end(), resolvedHome.begin(), resolvedHome.end());
    if (left == folder.end()) return false;
  }
  for (const MountEntry& mount : mounts) {
    // A relative mount point names no fixed place, and Resolved would tie it to the current
    // folder.
    if (mount.mountPoint.is_absolute() && folder == Resolved(mount.mountPoint)) return false;
  }
  return true;
}

bool IsDeletableInstallPath(const fs::path& installPath) {
  return IsDeletableInstallPath(installPath, HomeFolder(), ReadMountTable());
}

namespace {

constexpr char kInstalledFolder[] = "installed";

// The files the package file "installed/<name>" names, as native relative
// paths; names that would leave the folder are left out.
std::vector<fs::path> FilesNamedBy(const InstallRoot& root, const std::string& name) {
  std::vector<fs::path> files;
  const auto file = OpenFileBelow(root, fs::path(kInstalledFolder) / name, FileMode::Read);
  if (!file) return files;
  const auto header = ReadPackageFileHeader(*file);
  if (!header) return files;
  for (std::uint32_t i = 0; i < header->package_count; ++i) {
    Package package;
    // The records are read one after another, so a failed read ends the loop; names gathered
    // before it are still returned.
    if (!ReadPackageRecord(*file, *header, package)) break;
    for (const auto& item : package.items()) {
      // The names come from a file on disk and are later used for deletion, so one that could lead
      // out of the folder is dropped.
      if (!item || !IsSafeRelativeName(item->name())) continue;
      std::string native = item->name();
      std::replace(native.begin(), native.end(), '\\', '/');
      files.emplace_back(native);
    }
  }
  return files;
}

}  // namespace

bool HoldsInstallMarks(const InstallRoot& root) {
  return root.IsFile(kInstallerCopyName) || root.IsFile(fs::path(kInstalledFolder) / "packages");
}

void RemoveInstallFolder(const InstallRoot& root, std::string_view iconName, bool proven) {
  if (!IsDeletableInstallPath(root.path()) || !root.Exists()) return;
  if (proven) {
    root.DeleteAll();
    return;
  }
  // The package files must be read before the "installed" folder goes, as they are the only list
  // of what to remove.
  for (const std::string& packageFile : root.FileNames(kInstalledFolder)) {
    for (const fs::path& file : FilesNamedBy(root, packageFile)) root.RemoveFile(file);
  }
  root.RemoveFile(kInstallerCopyName);
  if (!iconName.empty()) root.RemoveFile(iconName);
  root.DeleteTree(kPatchFolderName);
  root.DeleteTree(kInstalledFolder);
  // Files that no package names stay, and then the folder stays with them.
  root.RemoveIfEmpty();
}

}  // namespace install
