#include "install/shell/Uninstaller.h"

#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/FileTree.h"
#include "install/platform/InstallRoot.h"
#include "install/resources/StringTable.h"
#include "install/shell/DesktopMenu.h"
#include "install/shell/InstallPathGuard.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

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

  std::string startMenu;
  std::string desktop;
  GetShellFolders(startMenu, desktop);

  // The menu entries, whenever any of this install's are there: what the
  // tool could not remove is a real failure, entries never made are none.
  const MenuFiles files = MenuFilesFor(state.brandName, state.menuName);
  const auto menuEntriesThere = [&files] {
    std::error_code error;
    return fs::exists(DesktopEntryFile(files.client), error) || fs::exists(DesktopEntryFile(files.uninstall), error);
  };
  std::optional<std::string> menuStays;  // why, when entries are left
  if (menuEntriesThere()) {
    const ToolResult removed = UninstallMenu(files);
    if (menuEntriesThere()) menuStays = removed.ok ? DesktopEntryFile(files.client).string() : removed.reason;
  }
  std::error_code error;
  if (fs::exists(DataHome() / "icons/hicolor/48x48/apps" / (files.icon + ".png"), error)) UninstallMenuIcon(files.icon);

  // The install folder: left alone when the installer did not make it.
  bool installFolderStays = !state.installDirCreated;
  if (state.installDirCreated) {
    const bool proven = HoldsInstallMarks(*root);
    RemoveInstallFolder(*root, state.defaultDirectoryName + ".ico", proven);
    // A folder without the marks keeps the user's files by design.
    std::error_code gone;
    installFolderStays = proven && fs::exists(fs::symlink_status(root->path(), gone));
  }

  if (installFolderStays && !menuStays) {
    ShowUninstallError("Could not delete the install directory.\r\nThese files will have to be deleted manually.");
  } else if (installFolderStays && menuStays) {
    ShowUninstallError(
        "Could not delete the install directory\r\nand the menu shortcuts.  These\r\n"
        "files will have to be deleted manually.\r\n" + *menuStays);
  } else if (menuStays) {
    ShowUninstallError("Could not delete the menu shortcuts.\r\nThese files will have to be deleted manually.\r\n" +
                       *menuStays);
  }

  if (state.createDesktopShortcut && !desktop.empty()) {
    // Only a link that is there can fail to go; none was made after
    // "Resume Later" or without a desktop folder.
    const fs::path link = fs::path(desktop) / (state.brandName + ".desktop");
    if (fs::is_symlink(link, error) || fs::exists(link, error)) {
      if (::unlink(link.c_str()) != 0) {
        ShowUninstallError("Could not delete Desktop shortcut.\r\n" + link.string() + ": " + std::strerror(errno));
      }
    }
  }

  RemoveSettings(state);
  // Everything is gone at once here: nothing waits for a restart.
  ShowMessage(nullptr, "Uninstall completed.", caption, MessageIcon::Information);
  return true;
}

}  // namespace install
