#pragma once

namespace install {

// The uninstaller ("install -u"). Asks "Are you sure you want to uninstall
// <brand>?"; on Yes reads the settings and removes what the installer made:
// - the menu entries and the submenu, through xdg-desktop-menu (which keeps
//   a submenu another brand still uses), and the theme icon, whenever they
//   are there;
// - the install folder, only when the installer created it: as a whole
//   when it holds the installer's marks, else only what the installer put
//   there (RemoveInstallFolder);
// - the desktop link, when the desktop option is on and the link is there;
// - the settings and the uninstall entry, last, so that an interrupted
//   uninstall can be run again.
// It reports only what really stays: the install folder it did not make
// (or could not delete), menu entries the tool left (with its reason on a
// line of its own), a desktop link that could not be deleted ("Could not
// delete Desktop shortcut." with the link and the system's reason). Nothing
// is reported for shortcuts that were never made (after "Resume Later").
// At the end: "Uninstall completed.".
//
// When the settings cannot be read, or the recorded install path is not
// absolute and normal, is the home folder or a file-system root, it shows "Could not find
// installation path.  Uninstall aborted." and deletes nothing. Deletion never
// follows a link and never leaves the recorded folders.
// True when it ran to its end; false when the user said No or the
// installation path was not found.
bool RunUninstaller();

}  // namespace install
