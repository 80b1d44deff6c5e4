#pragma once

#include "install/platform/Drives.h"

#include <filesystem>
#include <vector>

namespace install {

// The guard in front of every deletion of the install folder (uninstall and
// cancel): the installer deletes only a folder it recorded, and never one
// whose deletion would take far more than the client with it.

// False for an install path that is empty, that is the home folder itself
// or a folder above it, or that is the root of a file system (the root "/"
// or any mount point of `mounts`); true otherwise. Paths are compared after "." and ".." levels,
// repeated separators and links above them are resolved, so "/home/u/./"
// is the home folder "/home/u" too.
bool IsDeletableInstallPath(const std::filesystem::path& installPath, const std::filesystem::path& home,
                            const std::vector<MountEntry>& mounts);

// The same for this process: HomeFolder() and the mount table.
bool IsDeletableInstallPath(const std::filesystem::path& installPath);

}  // namespace install
