#pragma once

#include "install/platform/Drives.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace install {

// The "drives" the directory dialog offers: the root "/", the mounts of
// block devices, network and removable file systems, and the home folder;
// never the kernel's and the system's own mounts (proc, sysfs, cgroup,
// tmpfs, squashfs and the like) nor mounts of single files.
struct Drive {
  std::filesystem::path root;  // mount point (or the home folder), no trailing separator but "/"
  DriveType type = DriveType::Fixed;
  bool operator==(const Drive&) const = default;
};

// The drives of `mounts` with `home` added, sorted by path, each listed
// once. `sysfs` tells removable devices apart.
std::vector<Drive> ListDrives(const std::vector<MountEntry>& mounts, const std::filesystem::path& home,
                              const std::filesystem::path& sysfs = "/sys");

// The drives of this process, or nothing when its mount table cannot be
// read.
std::optional<std::vector<Drive>> ReadDrives();

// The drive of `drives` that holds `path` (the longest root that is a
// leading part of it, level by level), or nullptr.
const Drive* DriveHolding(const std::filesystem::path& path, const std::vector<Drive>& drives);

}  // namespace install
