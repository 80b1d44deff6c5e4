#include "install/shell/Shortcuts.h"

#include "install/state/InstallerState.h"
#include "install/platform/AtomicFile.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/ShellLink.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

void CreateShortcutsIn(std::string_view startMenu, std::string_view desktop) {
  InstallerState& state = Installer();
  if (!state.createDesktopShortcut && !state.createStartMenuShortcut) return;

  const std::string& installPath = state.installPath;
  const std::string icon = state.defaultDirectoryName + ".ico";
  CopyFileAtomically(installPath + "casino.ico", installPath + icon);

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
