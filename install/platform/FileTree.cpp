#include "install/platform/FileTree.h"

#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// The folder without its trailing separators. Callers write folders with
// one ("/home/u/Games/"), and the system resolves a link followed by a
// separator: "/a/b/" is the folder the link b points to, "/a/b" the link.
fs::path WithoutTrailingSeparator(const fs::path& folder) {
  fs::path path = folder;
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

void DeleteTree(const fs::path& tree) {
  // "x/link/." or "x/link/.." would be resolved by the system through the
  // link: such a path deletes nothing.
  for (const fs::path& part : tree) {
    if (part == "." || part == "..") return;
  }
  const fs::path directory = WithoutTrailingSeparator(tree);
  std::error_code error;
  const fs::file_status status = fs::symlink_status(directory, error);
  if (error) return;
  if (fs::is_directory(status)) {
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      // symlink_status: a link is an entry of its own, never the folder it names.
      std::error_code entryError;
      if (fs::is_directory(it->symlink_status(entryError))) {
        DeleteTree(it->path());
      } else {
        // Windows schedules a file it cannot delete now (a running program)
        // for deletion at the next reboot. Linux unlinks a running or open
        // file at once, so a failure here is simply skipped.
        fs::remove(it->path(), entryError);
      }
    }
  }
  // A folder that is not empty yet (something above was skipped) stays,
  // where Windows would remove it at the next reboot.
  fs::remove(directory, error);
}

namespace {

// Copies (or, with move, renames) the files below tree into destination.
void TransferTree(const fs::path& tree, const fs::path& destination, bool move) {
  const fs::path source = WithoutTrailingSeparator(tree);
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(source, error))) return;
  fs::create_directories(destination, error);
  for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
    std::error_code entryError;
    const fs::file_status status = it->symlink_status(entryError);
    const fs::path target = destination / it->path().filename();
    // A link in the destination is replaced, never written through: the
    // copy must not reach a file or folder outside the tree.
    if (fs::is_symlink(fs::symlink_status(target, entryError))) fs::remove(target, entryError);
    if (fs::is_directory(status)) {
      TransferTree(it->path(), target, move);
    } else if (fs::is_regular_file(status)) {
      if (move) {
        fs::rename(it->path(), target, entryError);
        if (!entryError) continue;
      }
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, entryError);
    }
  }
}

}  // namespace

void CopyTree(const fs::path& tree, const fs::path& destination) { TransferTree(tree, destination, false); }

void MoveTree(const fs::path& tree, const fs::path& destination) { TransferTree(tree, destination, true); }

}  // namespace install
