#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace install {

// Where the installer puts its shortcuts, as the freedesktop (XDG) rules
// name the folders that Windows calls the Start menu and the desktop.

// The user's home folder: $HOME, or the password database's entry when
// $HOME is unset or empty. Stands in for the drive root "C:\"; empty when
// neither names one.
std::filesystem::path HomeFolder();

// This user's data and configuration folders: $XDG_DATA_HOME and
// $XDG_CONFIG_HOME when set to an absolute path, else ~/.local/share and
// ~/.config. Empty when no home folder is known.
std::filesystem::path DataHome();
std::filesystem::path ConfigHome();

// Fills the two shell folders, each ending in a separator:
// - `startMenu`: the folder that holds the menu folders, standing for the
//   Start menu's "Programs" folder: $XDG_DATA_HOME/applications/ (with
//   ~/.local/share when $XDG_DATA_HOME is unset, empty or relative), created
//   when missing;
// - `desktop`: XDG_DESKTOP_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (or
//   ~/.config/user-dirs.dirs), else ~/Desktop. It is not created: a missing
//   desktop folder means no desktop link.
// Both are emptied first and stay empty when no home folder is known.
void GetShellFolders(std::string& startMenu, std::string& desktop);

// The desktop folder named by the text of a user-dirs.dirs file, or nothing
// when the file does not set XDG_DESKTOP_DIR to "$HOME/..." or an absolute
// path. The value's shell escapes (\" \\ \$ \`) are undone.
std::optional<std::filesystem::path> DesktopFolderFromUserDirs(std::string_view userDirs,
                                                               const std::filesystem::path& home);

// The menu folder `menuName` names below `startMenu`, ending in a separator:
// '\' and '/' both separate levels, so "Tidewell\Coralbay" is two levels.
// Nothing for a name that would leave `startMenu`: an absolute name ("/x",
// "\x", "C:x") or one with a ".." level. An empty name is `startMenu` itself.
std::optional<std::filesystem::path> MenuFolder(const std::filesystem::path& startMenu,
                                                std::string_view menuName);

}  // namespace install
