/*
 * Checks the user's install choices and prepares the install folder, handing each failure back as
 * a finished text for the caller to show. An empty optional means the rule holds. The checks leave
 * the installer state alone; CreateInstallFolder changes both the state and the disk.
 */
#include "install/ui/SetupRules.h"

#include "install/state/InstallPath.h"
#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/shell/DesktopMenu.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

CustomizeChoice CheckCustomizeChoice(std::string_view directory, bool startMenuOption, std::string_view menuName,
                                     const fs::path& home) {
  CustomizeChoice choice;
  if (directory.empty()) {
    choice.error = "You must enter an install directory.";
    return choice;
  }
  const std::optional<std::string> absolute = AbsoluteInstallPath(directory, home);
  if (!absolute) {
    choice.error = UnusableDirectoryText(directory, home);
    return choice;
  }
  // Filled in before the menu checks, so a menu error still comes with a folder; callers must test
  // error, not whether directory is empty.
  choice.directory = *absolute;
  if (startMenuOption && menuName.empty()) {
    choice.error = "You must enter a menu name to create a shortcut in the applications menu";
  } else if (startMenuOption) {
    // Refused here, not after the download: the submenu has one level.
    choice.error = MenuNameError(menuName);
  }
  return choice;
}

std::optional<std::string> NotEnoughSpaceError(std::string_view installPath, const FreeSpaceProbe& probe) {
  // The same text, cut to 14 characters, is both parsed and shown, so the message quotes the
  // figure that was compared.
  const std::string required = std::string(LoadString(strings::kRequiredSpace).value_or("").substr(0, 14));
  if (IsEnoughSpace(RequiredMegabytes(required), FreeMegabytes(installPath, probe))) return std::nullopt;
  return NotEnoughSpaceText(DriveText(installPath), required);
}

// The length test keeps the root: "/a//" becomes "/a", but "/" stays.
std::string CouldNotCreateDirectoryText(std::string_view folder, int error) {
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  return FormatWithBrand("Could not create directory %s.", folder) + "\r\n" + std::strerror(error);
}

std::optional<std::string> CreateInstallFolder(InstallerState& state) {
  // The slash stays in the state even when creation fails; a second call adds none.
  if (!state.installPath.empty() && state.installPath.back() != '/') state.installPath += '/';
  std::error_code error;
  if (fs::exists(state.installPath, error)) return std::nullopt;
  // Drops a code left by exists, so the reason reported comes from create_directory.
  error.clear();
  if (!fs::create_directory(state.installPath, error) || error) {
    return CouldNotCreateDirectoryText(state.installPath, error.value());
  }
  // Set only for a folder made here; one that already existed leaves the mark as it was.
  state.installDirCreated = 1;
  return std::nullopt;
}

}  // namespace install
