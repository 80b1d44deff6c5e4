#pragma once

#include "install/state/InstallerState.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace install {

// The installer's settings in the registry (HKEY_LOCAL_MACHINE): a key per
// brand below the company key, and the brand's uninstall entry.

// The company key; the brand's settings key is below it.
constexpr std::string_view kCompanyKey = "SOFTWARE\\Tidewell";
// The list of installed programs; the brand's uninstall entry is below it.
constexpr std::string_view kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// "SOFTWARE\Tidewell\<brand>" and "...\Uninstall\<brand>".
std::string SettingsKey(std::string_view brand);
std::string UninstallKey(std::string_view brand);

// Reads the seven values the installer uses, in order: InstallPath,
// MenuName, Installed (to `installed`), InstallDirCreated,
// ShortcutDirCreated, CreateStartMenuShortcut, CreateDesktopShortcut,
// stopping at the first one that is missing, has the other type or does not
// fit (a path of 260 bytes or more with its terminating zero, a name of 256,
// a flag that is not one byte). An install path that is not absolute and
// normal (IsUsableInstallPath) counts as missing. The install path is emptied first; values
// read before a failure stay in `state`. True only when all seven were read.
bool ReadSettings(InstallerState& state, std::uint8_t& installed);

// Writes the fourteen values of the brand's settings key in order (strings
// as text, flags as one-byte binaries, UserExists as 0), creating the
// company and brand keys as needed. All of them reach the hive file in one
// atomic write, or none does: a failure part-way never leaves a key that
// mixes this write with an earlier one. True only when every value was
// written.
bool WriteSettings(const InstallerState& state, std::uint8_t installed);

// Deletes the brand's uninstall entry and settings key, then the company key
// when no other brand's key is left below it. Reports nothing.
void RemoveSettings(const InstallerState& state);

}  // namespace install
