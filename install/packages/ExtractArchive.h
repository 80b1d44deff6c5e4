#pragma once

// Unpacking a whole zip archive into a directory, and the path helpers it
// uses. Archive member names are outside input: they are checked before any
// of them becomes a path.

#include <atomic>
#include <filesystem>
#include <string>
#include <string_view>

#include "install/platform/InstallRoot.h"

namespace install {

// Unpacks every member of the archive at archivePath below destination,
// replacing files that exist. Names and folders are handled in
// central-directory order on the calling thread; the members' data is
// inflated and written on up to one thread per core (at most four), a few
// members ahead, and every thread has ended when this returns. Returns true
// when every member was written with a matching CRC-32. The archive fails,
// and what was written before stays, when it cannot be opened, when a
// member is encrypted or its name is unsafe (IsSafeEntryName), when a
// member's path inside destination passes through a symbolic link (every
// folder and file is reached through destination, never following a link),
// when a folder or file cannot be created or written (a pipe or device in a
// file's place included), or when a member's data is damaged or longer than
// the member's stated size. After a failure no further member is begun;
// members already begun on other threads are finished. When abandon is
// given and becomes true, the archive is given up at the next read: the
// next central-directory record or 32 KiB piece (the result is false).
bool ExtractArchive(const std::filesystem::path& archivePath, const InstallRoot& destination,
                    const std::atomic<bool>* abandon = nullptr);

// True when an archive member name may be unpacked: it is not empty, holds
// no NUL byte, does not begin with '-', is not absolute, names no drive
// ("C:"), and has no ".." component. Both '/' and '\' count as separators.
bool IsSafeEntryName(std::string_view name);

// The member name with both '/' and '\' turned into the native separator.
std::string ToNativeSeparators(std::string_view name);

// Creates every missing directory of path. Returns true when path is a
// directory afterwards (existing directories are fine).
bool CreateDirectoryPath(const std::filesystem::path& path);

// Creates every missing directory above the file path. Returns false when
// path has no parent or a directory cannot be created.
bool CreateParentDirectories(const std::filesystem::path& path);

}  // namespace install
