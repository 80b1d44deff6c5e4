#include "install/shell/Uninstaller.h"

#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/FileTree.h"
#include "install/platform/InstallRoot.h"
#include "install/resources/StringTable.h"
#include "install/shell/InstallPathGuard.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kErrorCaption = "Uninstall Error";

void ShowUninstallError(std::string_view text) { ShowMessage(nullptr, text, kErrorCaption, MessageIcon::Error); }

}  // namespace

bool RunUninstaller() {
  InstallerState& state = Installer();
  const std::string caption = FormatWithBrand("Uninstall %s", state.brandName);
  if (ShowMessage(nullptr, FormatWithBrand("Are you sure you want to uninstall %s?", state.brandName), caption,
                  MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes) {
    return false;
  }

  std::uint8_t installed = 0;
  const bool read = ReadSettings(state, installed);
  const std::optional<InstallRoot> root = read ? InstallRoot::FromPath(state.installPath) : std::nullopt;
  if (!root || !IsDeletableInstallPath(root->path())) {
    ShowUninstallError("Could not find installation path.  Uninstall aborted.");
    return false;
  }

  // What will stay, said before anything is deleted.
  if (!state.installDirCreated && state.shortcutDirCreated) {
    ShowUninstallError("Could not delete the install directory.\r\nThese files will have to be deleted manually.");
  } else if (!state.installDirCreated && !state.shortcutDirCreated) {
    ShowUninstallError(
        "Could not delete the install directory\r\nand the Start Menu shortcuts.  These\r\n"
        "files will have to be deleted manually.");
  } else if (state.installDirCreated && !state.shortcutDirCreated) {
    ShowUninstallError("Could not delete the Start Menu shortcuts.\r\nThese files will have to be deleted manually.");
  }

  if (state.installDirCreated) RemoveInstallFolder(*root, state.defaultDirectoryName + ".ico", HoldsInstallMarks(*root));

  std::string startMenu;
  std::string desktop;
  GetShellFolders(startMenu, desktop);

  if (state.createStartMenuShortcut && state.shortcutDirCreated && !state.menuName.empty() && !startMenu.empty()) {
    const std::optional<fs::path> folder = MenuFolder(startMenu, state.menuName);
    // Never the applications folder itself, whatever the name resolves to.
    if (folder && folder->lexically_normal() != fs::path(startMenu).lexically_normal()) DeleteTree(*folder);
  }

  if (state.createDesktopShortcut && !desktop.empty()) {
    std::error_code error;
    // A desktop folder that does not exist never got a link.
    if (fs::is_directory(fs::path(desktop), error) &&
        !fs::remove(fs::path(desktop) / (state.brandName + ".desktop"), error)) {
      ShowUninstallError("Could not delete Desktop shortcut.");
    }
  }

  RemoveSettings(state);
  ShowMessage(nullptr, "Uninstall completed.  Please reboot\r\nfor the uninstallation to finish.", caption,
              MessageIcon::Warning);
  return true;
}

}  // namespace install
