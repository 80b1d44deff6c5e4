#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace install {

// Sizes of the installer's text buffers, terminating zero included: a path
// holds at most kPathBuffer - 1 bytes, a name kNameBuffer - 1. A path may be
// as long as the system takes one (PATH_MAX), in the dialogs, the settings
// and the uninstaller alike.
constexpr std::size_t kPathBuffer = PATH_MAX;
constexpr std::size_t kNameBuffer = 256;

// The process-wide values every part of the installer works on. Texts are
// UTF-8; byte flags keep the exact byte the registry holds.
struct InstallerState {
  // Target folder: absolute and normal once a dialog closed with OK (see
  // InstallPath.h), ending with a separator after the welcome dialog. Files
  // below it are reached through an InstallRoot made from it, never by
  // appending names. Registry value InstallPath.
  std::string installPath;
  // String-table entry 5: the default install folder's name, also the name
  // of the shortcut icon copy.
  std::string defaultDirectoryName;
  // String-table entry 3: registry key, uninstall entry, shortcut names and
  // the "%s" of every brand text.
  std::string brandName;
  // Start-menu folder name: entry 6, then the registry value MenuName or
  // the customize dialog's choice.
  std::string menuName;

  std::uint8_t installDirCreated = 0;        // the installer made the install folder
  std::uint8_t shortcutDirCreated = 0;       // the installer made a Start-menu folder
  std::uint8_t createDesktopShortcut = 1;    // desktop shortcut option
  std::uint8_t createStartMenuShortcut = 1;  // Start-menu shortcut option
  std::uint8_t startMenuFolderMadeThisRun = 0;  // not stored: see the shortcut code

  // The tag appended to the installer file fills one group of three; the
  // others stay empty.
  std::string downloadName;
  std::string downloadEmail;
  std::string downloadId;
  std::string downloadAdId;
  std::string downloadAffiliateId;
  std::string downloadVersion;
};

// The one installer state of the process.
InstallerState& Installer();

}  // namespace install
