#pragma once

#include "install/platform/Drives.h"
#include "install/platform/InstallRoot.h"

#include <filesystem>
#include <string_view>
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

// True when the folder holds the installer's marks: its own copy
// (kInstallerCopyName) or the package list "installed/packages", each a
// regular file. Only such a folder is proven to be an install.
bool HoldsInstallMarks(const InstallRoot& root);

// Deletes what the installer put into the install folder root (uninstall,
// and the cancel of an install that created the folder). With proven (the
// folder held the installer's marks before this run wrote to it, or this
// run created it) the folder goes as a whole. Any other folder keeps what
// the installer did not put there: only the files its package files
// ("installed/<package>") name and the installer's own files (its copy, the
// icon copy iconName, the staging folder, the "installed" folder) go, and
// then the folder itself when it is empty. Nothing happens for a folder
// IsDeletableInstallPath refuses. Links are never followed and no other
// file system is entered.
void RemoveInstallFolder(const InstallRoot& root, std::string_view iconName, bool proven);

}  // namespace install
