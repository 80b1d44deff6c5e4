#pragma once

#include <string_view>

namespace install {

// The shortcuts to the casino client, made after a successful install from
// the installer state (install path P, brand, menu name, the two options):
// - the icon copy: P + "casino.ico" copied to P + default directory name + ".ico";
// - desktop option: "<desktop>/<brand>.desktop" starting P + "casino.exe";
// - Start-menu option: the menu folder "<startMenu>/<menu name>/" (only its
//   last level is created) with "<brand>.desktop" starting P + "casino.exe"
//   and "Uninstall <brand>.desktop" starting P + "Install.exe" with "-u".
// Every link shows the icon copy.

// The uninstall link's target: the one spelling of the installer's own copy
// in the install folder, which every link and the uninstall entry name.
constexpr std::string_view kInstallerCopyName = "Install.exe";

// Makes the shortcuts in the given folders (each ending in a separator; see
// GetShellFolders). Nothing when both options are off. A desktop folder that
// does not exist is skipped silently. When the menu folder cannot be made
// (its parent is missing, or the menu name is absolute or has a ".." level)
// and no menu folder was made earlier in this run, the error box "Could not
// create Start Menu shortcut.\r\nInstall will continue." is shown and no
// menu links are made; a folder made here sets the state's
// shortcutDirCreated and startMenuFolderMadeThisRun. Link failures are
// silent; nothing here stops the install.
void CreateShortcutsIn(std::string_view startMenu, std::string_view desktop);

// GetShellFolders, then CreateShortcutsIn with the two folders.
void CreateShortcuts();

}  // namespace install
