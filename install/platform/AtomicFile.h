#pragma once

#include <filesystem>
#include <string_view>

#include "install/platform/InstallRoot.h"

namespace install {

// Files the installer owns are replaced atomically: the new content goes to
// a temporary file beside the target, is flushed to disk, gets `permissions`
// and is then renamed over the target. A crash leaves either the old file or
// the new one, never half of one. A link at the target is replaced, not
// written through.

// Writes `content` as the whole of `file`. False when any step fails; the
// target is then unchanged and no temporary file is left behind.
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view content,
                         std::filesystem::perms permissions = std::filesystem::perms(0644));

// Copies the regular file `source` to `destination` in the same way. A
// destination that is the source itself (the installer copying itself onto
// its own copy) is fine. False when `source` cannot be read or any step fails.
bool CopyFileAtomically(const std::filesystem::path& source, const std::filesystem::path& destination,
                        std::filesystem::perms permissions = std::filesystem::perms(0644));

// Copies the open file source (read from its start) to relative below the
// install folder root in the same way, every step through root: the
// temporary gets a unique name beside the target and a link at the target
// is replaced, never written through. False when any step fails; nothing is
// left behind.
bool CopyFileBelowAtomically(int source, const InstallRoot& root, const std::filesystem::path& relative,
                             std::filesystem::perms permissions = std::filesystem::perms(0644));

// A process killed between creating a temporary and renaming it leaves the
// temporary behind. Removes the regular files in `folder` named `prefix`
// followed by six letters or digits (the names mkstemp and QTemporaryFile
// make from "XXXXXX"); links, folders and every other name are left alone.
// One writer of a file at a time: a live writer's temporary would go too.
void RemoveStaleTemporaries(const std::filesystem::path& folder, std::string_view prefix);
// The same for the folder `folder` below the install folder root (empty:
// the install folder itself), by descriptor, following no link.
void RemoveStaleTemporaries(const InstallRoot& root, const std::filesystem::path& folder, std::string_view prefix);

}  // namespace install
