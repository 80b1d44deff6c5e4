#pragma once

#include "install/app/InstallSteps.h"

#include <string_view>

namespace install {

// The installer's entry and flow. `commandLine` is the program's arguments
// after the toolkit took its own, joined by single blanks.
//
// Loads the brand texts into the process-wide InstallerState (reset first)
// and reads the installer tag; then, in this order:
// - a command line ending in "-u" (lower-case) runs the uninstaller;
// - complete settings with Installed 1 and "casino.exe" in the install
//   folder start the client and nothing else;
// - complete settings with Installed 1 and no client repeat the download
//   into the recorded folder; Installed 0 resumes it; neither asks anything;
// - otherwise a first install proposes "<home>/<default directory name>"
//   and runs the terms and welcome dialogs, ending quietly if either is
//   declined. Values read from an incomplete key stay as defaults, but not
//   the flags that the install folder or the menu folder were created.
// Before the download dialog starts, the installation is registered with
// Installed 0, so an install that is killed part-way resumes into the
// chosen folder and can be uninstalled. The dialog's result then decides:
// 0 creates the shortcuts, registers Installed 1 and starts the client;
// 2 registers Installed 0; anything else deletes the install folder when the
// installer created it (never an empty path, the home folder or a root) and
// removes the settings. Returns 0 in every case.
int WinMain(std::string_view commandLine, InstallSteps& steps);

// True for a command line that asks for the uninstaller: at least two
// characters, the last two "-u".
bool AsksForUninstall(std::string_view commandLine);

}  // namespace install
