#include "install/shell/Shortcuts.h"

#include "install/state/InstallerState.h"
#include "install/platform/AtomicFile.h"
#include "install/resources/Icons.h"
#include "install/shell/DesktopMenu.h"
#include "install/shell/MessageBox.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/ShellLink.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace install {

namespace fs = std::filesystem;

namespace {

// The freedesktop category the client's entries are filed under.
constexpr std::string_view kCategories = "Game;";

// The picture of the client's icon (its own file when it is one a picture
// reader knows, ICO or PNG), else the installer's icon, else none.
QImage ClientIconPicture(const InstallRoot& root) {
  QByteArray bytes;
  if (const int file = root.OpenFile("casino.ico", O_RDONLY | O_NONBLOCK); file >= 0) {
    char buffer[64 * 1024];
    constexpr qsizetype kMostBytes = 16 * 1024 * 1024;  // no icon is larger
    for (ssize_t got; bytes.size() < kMostBytes && (got = ::read(file, buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, got);
    }
    ::close(file);
  }
  QImage picture = QImage::fromData(bytes, "ICO");
  if (picture.isNull()) picture = QImage::fromData(bytes);
  // The installer's icon is drawn, which needs a GUI application (the
  // unattended mode has none: the links then show the icon copy).
  if (picture.isNull() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    picture = LoadIcon(icons::kInstaller).pixmap(128, 128).toImage();
  }
  return picture;
}

// The error box of a menu that could not be made, with why on a line of
// its own.
void ShowMenuError(std::string_view reason) {
  std::string text = "Could not create menu shortcut.\r\nInstall will continue.";
  if (!reason.empty()) text += "\r\n" + std::string(reason);
  ShowMessage(nullptr, text, "Error", MessageIcon::Error);
}

}  // namespace

void CreateShortcutsIn(std::string_view startMenu, std::string_view desktop) {
  InstallerState& state = Installer();
  if (!state.createDesktopShortcut && !state.createStartMenuShortcut) return;

  // Links point into the install folder by its absolute path; one that is
  // not absolute would start whatever the working folder holds.
  const std::optional<InstallRoot> root = InstallRoot::FromPath(state.installPath);
  if (!root) return;
  const std::string installPath = root->text();
  const std::string iconCopy = state.defaultDirectoryName + ".ico";
  // The client's icon, read without following a link, copied beside it.
  const int source = root->OpenFile("casino.ico", O_RDONLY | O_NONBLOCK);
  CopyFileBelowAtomically(source, *root, iconCopy);
  if (source >= 0) ::close(source);

  // Every link shows the icon from the theme; should the theme refuse it,
  // the icon copy by its path.
  const MenuFiles files = MenuFilesFor(state.brandName, state.menuName);
  const bool themed = InstallMenuIcon(ClientIconPicture(*root), files.icon).ok;
  const std::string icon = themed ? files.icon : root->PathOf(iconCopy).string();

  std::error_code error;
  if (state.createDesktopShortcut && !desktop.empty() && fs::is_directory(fs::path(desktop), error)) {
    CreateShellLink(installPath, "casino.exe", icon, std::nullopt,
                    fs::path(desktop) / (state.brandName + ".desktop"), state.brandName, kCategories);
  }

  if (!state.createStartMenuShortcut || startMenu.empty()) return;
  if (const std::optional<std::string> refused = MenuNameError(state.menuName)) {
    if (!state.startMenuFolderMadeThisRun) ShowMenuError(*refused);
    return;
  }
  const bool existed = fs::exists(DirectoryEntryFile(files.directory), error);
  const std::string program = installPath + "casino.exe";
  const std::string uninstaller = installPath + std::string(kInstallerCopyName);
  const ToolResult made = InstallMenu(
      files, state.menuName,
      DesktopEntryText(state.brandName, state.brandName, program, std::nullopt, icon, kCategories),
      DesktopEntryText("Uninstall " + state.brandName, "Uninstall", uninstaller, "-u", icon, kCategories));
  if (!made.ok) {
    if (!state.startMenuFolderMadeThisRun) ShowMenuError(made.reason);
    return;
  }
  // The submenu is the installer's own when this run brought it.
  if (!existed && !state.startMenuFolderMadeThisRun) {
    state.shortcutDirCreated = 1;
    state.startMenuFolderMadeThisRun = 1;
  }
}

void CreateShortcuts() {
  std::string startMenu;
  std::string desktop;
  GetShellFolders(startMenu, desktop);
  CreateShortcutsIn(startMenu, desktop);
}

}  // namespace install
