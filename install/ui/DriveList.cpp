/*
 * Turns a mount table into the sorted drive list of the directory dialog and finds which drive
 * holds a path. ReadDrives feeds the process's mounts and home folder to ListDrives, which filters
 * them, merges repeated mount points and adds the root and home when missing. DriveHolding then
 * compares a path with such a list, one path level at a time.
 */
#include "install/ui/DriveList.h"

#include "install/shell/ShellFolders.h"

#include <algorithm>
#include <string_view>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// File systems that only the kernel or the system itself uses.
bool IsSystemFileSystem(std::string_view type) {
  for (std::string_view system : {"proc", "sysfs", "cgroup", "cgroup2", "tmpfs", "squashfs", "devtmpfs", "devpts",
                                  "mqueue", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs",
                                  "fusectl", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "ramfs", "nsfs"}) {
    if (type == system) return true;
  }
  return false;
}

fs::path Normal(const fs::path& path) {
  // lexically_normal keeps a trailing separator, so the loop turns "/data/" into "/data". The
  // relative-path test ends it at "/", which is its own parent.
  fs::path normal = path.lexically_normal();
  while (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// True when `root` is a leading part of `path`, level by level.
bool Holds(const fs::path& root, const fs::path& path, std::size_t& depth) {
  auto level = path.begin();
  // Counts the levels matched, with "/" as the first: "/home/u" gives 3. On a mismatch the count
  // stays partial, so it means something only when the result is true.
  depth = 0;
  for (const fs::path& part : root) {
    if (part.empty()) continue;
    if (level == path.end() || *level != part) return false;
    ++level;
    ++depth;
  }
  return true;
}

}  // namespace

std::vector<Drive> ListDrives(const std::vector<MountEntry>& mounts, const fs::path& home, const fs::path& sysfs) {
  std::vector<Drive> drives;
  const auto add = [&drives](const fs::path& root, DriveType type) {
    const fs::path normal = Normal(root);
    for (Drive& drive : drives) {
      if (drive.root == normal) {
        drive.type = type;  // a later mount over the same point hides the earlier one
        return;
      }
    }
    drives.push_back({normal, type});
  };
  for (const MountEntry& mount : mounts) {
    if (!mount.mountPoint.is_absolute() || IsSystemFileSystem(mount.fileSystem)) continue;
    std::error_code error;
    // The error_code overload does not throw, so a mount point that cannot be examined is skipped
    // like a file.
    if (!fs::is_directory(mount.mountPoint, error)) continue;
    const DriveType type = DriveTypeOf(mount, sysfs);
    const bool listed = mount.mountPoint == "/" || mount.device.starts_with("/dev/") || type == DriveType::Remote ||
                        type == DriveType::Removable || type == DriveType::CdRom;
    if (listed) add(mount.mountPoint, type);
  }
  // Covers a root mount the filter dropped, such as one on tmpfs.
  if (std::none_of(drives.begin(), drives.end(), [](const Drive& d) { return d.root == "/"; })) add("/", DriveType::Fixed);
  // Tested before adding, because add would overwrite the type of a mount already at the home
  // folder with Fixed.
  if (!home.empty() && home.is_absolute() &&
      std::none_of(drives.begin(), drives.end(), [&](const Drive& d) { return d.root == Normal(home); })) {
    add(home, DriveType::Fixed);
  }
  std::sort(drives.begin(), drives.end(), [](const Drive& a, const Drive& b) { return a.root < b.root; });
  return drives;
}

std::optional<std::vector<Drive>> ReadDrives() {
  const std::vector<MountEntry> mounts = ReadMountTable();
  // An empty table counts as unreadable; otherwise ListDrives would still offer "/".
  if (mounts.empty()) return std::nullopt;
  return ListDrives(mounts, HomeFolder());
}

const Drive* DriveHolding(const fs::path& path, const std::vector<Drive>& drives) {
  if (!path.is_absolute()) return nullptr;
  const fs::path normal = path.lexically_normal();
  const Drive* best = nullptr;
  std::size_t bestDepth = 0;
  for (const Drive& drive : drives) {
    std::size_t depth = 0;
    if (Holds(drive.root, normal, depth) && (!best || depth > bestDepth)) {
      best = &drive;
      bestDepth = depth;
    }
  }
  return best;
}

}  // namespace install
