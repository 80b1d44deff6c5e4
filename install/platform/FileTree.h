#pragma once

#include <filesystem>

namespace install {

// Recursive delete, copy and move of a directory tree. Neither reports anything:
// what cannot be deleted, copied or moved is skipped and the rest goes on.

// Deletes every file and folder below `directory`, then `directory` itself.
// A symbolic link is removed as a link; what it points to is never touched,
// so a link to an outside folder cannot take that folder with it. A path
// with a "." or ".." part deletes nothing: the system would resolve it
// through a link. (Below the install folder, InstallRoot::DeleteTree.)
void DeleteTree(const std::filesystem::path& directory);

// Copies every file below `source` to the same relative name below
// `destination`, replacing files that exist there and creating folders as
// needed (an existing `destination` is fine). A missing `source` copies
// nothing. Symbolic links in `source` are not followed and not copied.
void CopyTree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Like CopyTree, but each file is moved: renamed into place, which replaces
// a file of the same name at once and whole, and copied only where a rename
// cannot (another file system). Moved files are gone from `source`; its
// folders, and links, stay for DeleteTree.
void MoveTree(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace install
