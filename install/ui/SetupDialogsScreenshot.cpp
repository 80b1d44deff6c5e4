// Shows the terms, welcome and customize dialogs of a first install one
// after the other and saves a picture of each: setup_dialogs_screenshot
// OUTDIR writes OUTDIR/terms-dialog.png, welcome-dialog.png and
// customize-dialog.png. HOME is a fresh temporary folder and the free space
// a fixed figure, so the pictures are the same every time. Run it on a real
// or virtual X display:
//
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1000x24"
//       build/install/ui/setup_dialogs_screenshot docs
//
// (one command line).

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/ui/CustomizeDialog.h"
#include "install/ui/TermsDialog.h"
#include "install/ui/WelcomeDialog.h"

namespace {

// Saves a picture of `dialog` once it has been painted, then ends it.
bool Shoot(install::DialogBase& dialog, const QString& file) {
  bool saved = false;
  QTimer::singleShot(500, [&] {
    QDialog* window = dialog.window();
    QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull()) shot = window->grab();
    saved = shot.save(file);
    dialog.End(1);
  });
  dialog.Run();
  if (!saved) std::fprintf(stderr, "could not save %s\n", qPrintable(file));
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 1;
  // Before the application starts, so that nothing reads the real home.
  ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: setup_dialogs_screenshot OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  std::filesystem::create_directories(home.filePath(".local/share/applications/Games").toStdString());

  install::InstallerState& state = install::Installer();
  state.brandName = install::LoadStringOrEmpty(install::strings::kBrandName);
  state.defaultDirectoryName = install::LoadStringOrEmpty(install::strings::kDefaultDirectoryName);
  state.menuName = install::LoadStringOrEmpty(install::strings::kMenuName);
  state.installPath = "/home/player/" + state.defaultDirectoryName;
  const install::FreeSpaceProbe freeSpace = [](const std::filesystem::path&) {
    return std::optional<std::uint64_t>(48'213ull << 20);
  };

  install::TermsDialog terms;
  install::WelcomeDialog welcome(nullptr, freeSpace);
  install::CustomizeDialog customize(nullptr, freeSpace);
  const bool saved = Shoot(terms, out.filePath("terms-dialog.png")) &&
                     Shoot(welcome, out.filePath("welcome-dialog.png")) &&
                     Shoot(customize, out.filePath("customize-dialog.png"));
  return saved ? 0 : 1;
}
