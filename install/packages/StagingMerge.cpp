#include "install/packages/StagingMerge.h"

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace install {

namespace fs = std::filesystem;

namespace {

// The entries of the folder relative below root: name and whether it is a
// folder (links and other kinds are left out).
struct Entry {
  std::string name;
  bool folder;
};

std::vector<Entry> EntriesOf(const InstallRoot& root, const fs::path& relative) {
  std::vector<Entry> entries;
  const int folder = root.OpenFile(relative, O_RDONLY | O_DIRECTORY);
  if (folder < 0) return entries;
  DIR* directory = ::fdopendir(folder);
  if (!directory) {
    ::close(folder);
    return entries;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(status.st_mode)) entries.push_back({name, true});
    if (S_ISREG(status.st_mode)) entries.push_back({name, false});
  }
  ::closedir(directory);
  return entries;
}

void MoveFolder(const InstallRoot& root, const fs::path& staged, const fs::path& target) {
  for (const Entry& entry : EntriesOf(root, staged)) {
    if (entry.folder) {
      // A link (or a file) where the folder belongs is replaced by the
      // folder, never entered.
      if (!root.IsFolder(target / entry.name)) root.RemoveFile(target / entry.name);
      MoveFolder(root, staged / entry.name, target / entry.name);
    } else {
      root.Rename(staged / entry.name, target / entry.name);
    }
  }
}

}  // namespace

void MergeStagingFolder(const InstallRoot& root) {
  MoveFolder(root, kPatchFolderName, fs::path());
  root.DeleteTree(kPatchFolderName);
}

}  // namespace install
