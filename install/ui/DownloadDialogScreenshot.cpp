// Shows the download dialog part-way through a download and saves a picture
// of it: download_dialog_screenshot OUT.png. The phases are driven through
// the dialog's own reports with a fixed clock, so the picture is the same
// every time; no server is needed. Run it on a real or virtual X display:
//
//   QT_SCALE_FACTOR=2 xvfb-run -a -s "-screen 0 1600x1000x24"
//       build/install/ui/download_dialog_screenshot docs/download-dialog.png
//
// (one command line).

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/ui/DownloadDialog.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: download_dialog_screenshot OUT.png\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QTemporaryDir folder;
  if (!folder.isValid()) return 1;

  install::Installer().brandName = install::LoadStringOrEmpty(install::strings::kBrandName);
  std::int64_t now = 0;
  install::DownloadDialog::Options options;
  options.installPath = folder.filePath("Coralbay").toStdString();
  options.clock = [&now] { return now; };
  options.retryTick = std::chrono::hours(1);
  options.bannerTurn = std::chrono::hours(1);
  options.runningFromCdRom = [] { return false; };
  options.network = false;
  install::DownloadDialog dialog(nullptr, false, std::move(options));

  int status = 1;
  QTimer::singleShot(0, [&] {
    dialog.PhaseComplete();  // the locator found the casino
    const std::uint32_t sizes[] = {7'340'032, 2'621'440, 1'677'722};  // 11.1 MB in all
    for (int i = 0; i < 3; ++i) dialog.packages()[i].SetSize(sizes[i]);
    dialog.PhaseComplete();  // the game information is in
    dialog.BannerTick();
    now += 42'000;
    dialog.AddProgress(4'718'592);
    // Let the window appear and paint before taking its picture.
    QTimer::singleShot(500, [&] {
      QDialog* window = dialog.window();
      QPixmap shot = window->screen()->grabWindow(window->winId());
      if (shot.isNull()) shot = window->grab();
      status = shot.save(out) ? 0 : 1;
      dialog.End(0);
    });
  });
  dialog.Run();
  if (status != 0) std::fprintf(stderr, "could not save %s\n", argv[1]);
  return status;
}
