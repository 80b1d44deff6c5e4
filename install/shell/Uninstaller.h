#pragma once

namespace install {

// The uninstaller ("install -u"). Asks "Are you sure you want to uninstall
// <brand>?"; on Yes reads the settings and removes what the installer made:
// - the install folder, only when the installer created it: as a whole
//   when it holds the installer's marks, else only what the installer put
//   there (RemoveInstallFolder);
// - the menu folder, only when the Start-menu option is on, the installer
//   created the folder and the menu name is not empty;
// - the desktop link, whenever the desktop option is on ("Could not delete
//   Desktop shortcut." when it cannot be deleted);
// - the settings and the uninstall entry, last, so that an interrupted
//   uninstall can be run again.
// Before deleting anything it says which of the install folder and the menu
// folder will stay, and at the end "Uninstall completed.  Please reboot
// \r\nfor the uninstallation to finish.".
//
// When the settings cannot be read, or the recorded install path is not
// absolute and normal, is the home folder or a file-system root, it shows "Could not find
// installation path.  Uninstall aborted." and deletes nothing. Deletion never
// follows a link, and never leaves the recorded folders (a menu name that
// is absolute or has a ".." level deletes no menu folder).
// True when it ran to its end; false when the user said No or the
// installation path was not found.
bool RunUninstaller();

}  // namespace install
