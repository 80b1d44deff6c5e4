#pragma once

// The rules the setup dialogs apply to the user's choices, in plain C++, so
// that the unattended mode checks its command-line choices by the very same
// rules: each returns the text the dialog shows when a rule fails.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/ui/FreeSpace.h"

namespace install {

struct InstallerState;

// The customize dialog's OK on the typed `directory`: an empty text gives
// "You must enter an install directory."; a text AbsoluteInstallPath cannot
// make a folder of (below `home`) gives UnusableDirectoryText; then the
// Start-menu option on with an empty menu name gives "You must enter a menu
// name to create a shortcut in the applications menu", and one with a '/'
// gives MenuNameError's text. A directory that does not exist yet is no
// error here: the welcome dialog's Install creates it.
struct CustomizeChoice {
  std::string directory;             // the folder made absolute; empty when it could not be
  std::optional<std::string> error;  // the text the dialog shows, when a rule fails
};
CustomizeChoice CheckCustomizeChoice(std::string_view directory, bool startMenuOption, std::string_view menuName,
                                     const std::filesystem::path& home);

// The welcome dialog's free-space check: the "Not enough free space on
// drive %s. ..." text when the required space of string-table entry 19 is
// not strictly below what is free on the drive of `installPath`.
std::optional<std::string> NotEnoughSpaceError(std::string_view installPath, const FreeSpaceProbe& probe);

// The welcome dialog's Install after the space check: a '/' is appended to
// the install path, and a folder that does not exist is created (one level
// only: a folder whose parent is missing is not made) and the installer
// state notes it created it. CouldNotCreateDirectoryText when that fails.
std::optional<std::string> CreateInstallFolder(InstallerState& state);

// "Could not create directory %s." with the folder (no trailing separator,
// so the sentence does not end in "/.") and, on a second line, the
// system's reason for errno value `error`.
std::string CouldNotCreateDirectoryText(std::string_view folder, int error);

}  // namespace install
