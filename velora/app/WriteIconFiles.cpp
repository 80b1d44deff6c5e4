// Writes the game's icon, drawn by code, as the PNG files a desktop's icon
// theme takes: <folder>/<N>x<N>/apps/velora.png for each size given.
// Used by the build for installing; runs on Qt's offscreen platform.

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "velora/resources/WindowIcon.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() < 3) {
    std::fprintf(stderr, "usage: %s <folder> <size>...\n", argv[0]);
    return 2;
  }
  const QIcon icon = MakeWindowIcon();
  for (qsizetype i = 2; i < arguments.size(); ++i) {
    const int side = arguments[i].toInt();
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[1]).arg(side);
    const QPixmap pixmap = icon.pixmap(QSize(side, side));
    if (side <= 0 || pixmap.size() != QSize(side, side) || !QDir().mkpath(folder) ||
        !pixmap.save(folder + QStringLiteral("/velora.png"), "PNG")) {
      std::fprintf(stderr, "%s: cannot write the %s px icon under %s\n", argv[0], qPrintable(arguments[i]),
                   qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
