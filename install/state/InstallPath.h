#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// What a dialog says when the typed text cannot be made such a folder (too
// long once absolute, the root, or no home folder to put it below).
std::string UnusableDirectoryText(std::string_view typed);

// True for a stored install path the installer may use: absolute, normal
// (no "." or ".." part, no doubled separator), not the root, and short
// enough for the path buffer. Settings holding any other path count as
// missing.
bool IsUsableInstallPath(std::string_view path);

}  // namespace install
