#include "install/shell/Shortcuts.h"

#include "install/state/InstallerState.h"
#include "install/platform/AtomicFile.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/ShellLink.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace install {

namespace fs = std::filesystem;

void CreateShortcutsIn(std::string_view startMenu, std::string_view desktop) {
  InstallerState& state = Installer();
  if (!state.createDesktopShortcut && !state.createStartMenuShortcut) return;

  // Links point into the install folder by its absolute path; one that is
  // not absolute would start whatever the working folder holds.
  const std::optional<InstallRoot> root = InstallRoot::FromPath(state.installPath);
  if (!root) return;
  const std::string installPath = root->text();
  const std::string icon = state.defaultDirectoryName + ".ico";
  // The client's icon, read without following a link, copied beside it.
  const int source = root->OpenFile("casino.ico", O_RDONLY | O_NONBLOCK);
  CopyFileBelowAtomically(source, *root, icon);
  if (source >= 0) ::close(source);

  std::error_code error;
  if (state.createDesktopShortcut && !desktop.empty() && fs::is_directory(fs::path(desktop), error)) {
    CreateShellLink(installPath, "casino.exe", icon, std::nullopt,
                    fs::path(desktop) / (state.brandName + ".desktop"), state.brandName);
  }

  if (!state.createStartMenuShortcut) return;
  const std::optional<fs::path> folder = MenuFolder(fs::path(startMenu), state.menuName);
  if (!folder || !fs::is_directory(*folder, error)) {
    // One level only, as CreateDirectory: a missing parent is a failure.
    const bool created = folder && !startMenu.empty() && fs::create_directory(*folder, error) && !error;
    if (created && !state.startMenuFolderMadeThisRun) {
      state.shortcutDirCreated = 1;
      state.startMenuFolderMadeThisRun = 1;
    }
    if (!created) {
      if (!state.startMenuFolderMadeThisRun) {
        ShowMessage(nullptr, "Could not create Start Menu shortcut.\r\nInstall will continue.", "Error",
                    MessageIcon::Error);
      }
      return;
    }
  }
  CreateShellLink(installPath, "casino.exe", icon, std::nullopt, *folder / (state.brandName + ".desktop"),
                  state.brandName);
  CreateShellLink(installPath, kInstallerCopyName, icon, "-u", *folder / ("Uninstall " + state.brandName + ".desktop"),
                  "Uninstall");
}

void CreateShortcuts() {
  std::string startMenu;
  std::string desktop;
  GetShellFolders(startMenu, desktop);
  CreateShortcutsIn(startMenu, desktop);
}

}  // namespace install
