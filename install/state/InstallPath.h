#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/state/InstallerState.h"

namespace install {

// The install folder as the installer keeps it: an absolute, lexically
// normal path that fits the path buffer with its trailing separator, so it
// names the same folder from whatever working folder a later run starts.

// The folder for a path typed in a dialog: "~" and "~/x" are the home
// folder and x below it; any other relative path is taken below the home
// folder (the stand-in for the drive root), never the working folder; "."
// and ".." parts are resolved lexically. None when the text is empty, when
// a relative text meets a home folder that is not absolute, when the result
// is the file-system root, or when it does not fit the path buffer. The
// folder comes without a trailing separator ("/home/u/Games"), as shown.
std::optional<std::string> AbsoluteInstallPath(std::string_view typed, const std::filesystem::path& home);

// The longest install folder, in bytes, without its trailing separator:
// with the separator and the terminating zero it fills the path buffer.
constexpr std::size_t kMaxInstallPathLength = kPathBuffer - 2;

// What a dialog says when the typed text cannot be made such a folder: for
// a folder too long once absolute, how long it is and the limit; for the
// root or a relative text without a home folder to put it below, that the
// text cannot be used.
std::string UnusableDirectoryText(std::string_view typed, const std::filesystem::path& home);

// True for a stored install path the installer may use: absolute, normal
// (no "." or ".." part, no doubled separator), not the root, and short
// enough for the path buffer. Settings holding any other path count as
// missing.
bool IsUsableInstallPath(std::string_view path);

}  // namespace install
