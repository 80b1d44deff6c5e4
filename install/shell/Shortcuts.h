#pragma once

#include <string_view>

namespace install {

// The shortcuts to the casino client, made after a successful install from
// the installer state (install path P, brand, menu name, the two options):
// - the icon copy: P + "casino.ico" copied to P + default directory name + ".ico";
// - the client's icon as PNG in the hicolor theme (DesktopMenu.h), the
//   installer's own icon when casino.ico is no picture;
// - desktop option: "<desktop>/<brand>.desktop" starting P + "casino.exe";
// - Start-menu option: the submenu named after the menu name with two
//   entries, "<brand>" starting P + "casino.exe" and "Uninstall <brand>"
//   starting P + "Install.exe" with "-u", installed by xdg-desktop-menu.
// Every link shows the theme icon (the icon copy's path when the theme
// refused it) and is filed under Categories=Game;.

// The uninstall link's target: the one spelling of the installer's own copy
// in the install folder, which every link and the uninstall entry name.
constexpr std::string_view kInstallerCopyName = "Install.exe";

// Makes the shortcuts: `desktop` is the desktop folder and `startMenu` the
// applications folder (see GetShellFolders; empty: no menu). Nothing when
// both options are off. A desktop folder that does not exist is skipped
// silently. When the submenu cannot be made (a menu name with "/", or the
// tool failed) and none was made earlier in this run, the error box "Could
// not create menu shortcut.\r\nInstall will continue." is shown with the
// reason on a line of its own. A submenu that was not there before sets the
// state's shortcutDirCreated and startMenuFolderMadeThisRun. Link failures
// are silent; nothing here stops the install.
void CreateShortcutsIn(std::string_view startMenu, std::string_view desktop);

// GetShellFolders, then CreateShortcutsIn with the two folders.
void CreateShortcuts();

}  // namespace install
