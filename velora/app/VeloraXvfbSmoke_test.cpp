// Smoke test of the real program: starts `velora --screenshot` on a virtual X
// display (Xvfb) and checks pixels of the window it shows.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "velora/resources/CardArt.h"

namespace {

constexpr QColor kTableGreen{0, 128, 0};

// Share of the pixels inside `area` of `shot` that match `picture`, drawn
// with its top left at `origin`, within a small tolerance per channel.
double Matching(const QImage& shot, const QImage& picture, QPoint origin, const QRect& area) {
  int matching = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor a = shot.pixelColor(x, y);
      const QColor b = picture.pixelColor(x - origin.x(), y - origin.y());
      if (std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
          std::abs(a.blue() - b.blue()) <= 8)
        ++matching;
    }
  }
  return static_cast<double>(matching) / (area.width() * area.height());
}

TEST(VeloraOnXvfb, ShowsTheGreenTableWithACardBackInSlotOne) {
  const QString velora = qEnvironmentVariable("VELORA_PROGRAM");
  ASSERT_FALSE(velora.isEmpty()) << "VELORA_PROGRAM names the program under test";
  const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
  ASSERT_FALSE(xvfbRun.isEmpty()) << "xvfb-run is needed (Debian package xvfb)";

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString shotFile = dir.filePath(QStringLiteral("velora.png"));

  // The program saves its screenshot and exits by itself; `timeout` and the
  // wait below bound it anyway.
  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QStringLiteral("timeout"), {QStringLiteral("60"), xvfbRun, QStringLiteral("-a"), QStringLiteral("-s"),
                                            QStringLiteral("-screen 0 1024x768x24"), velora,
                                            QStringLiteral("--screenshot"), shotFile});
  ASSERT_TRUE(program.waitForStarted(10'000));
  if (!program.waitForFinished(90'000)) {
    program.kill();
    program.waitForFinished(5'000);
    FAIL() << "velora did not end by itself";
  }
  ASSERT_EQ(program.exitStatus(), QProcess::NormalExit);
  ASSERT_EQ(program.exitCode(), 0);

  const QImage shot = QImage(shotFile).convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(shot.isNull());
  ASSERT_EQ(shot.size(), QSize(665, 322));

  // The table between the panels and under the bonus cards' place is green.
  for (const QPoint point : {QPoint(2, 2), QPoint(220, 100), QPoint(300, 180), QPoint(410, 250), QPoint(662, 319)})
    EXPECT_EQ(shot.pixelColor(point), kTableGreen) << point.x() << "," << point.y();

  // Slot 1 shows the card back, the same picture the game draws.
  int argc = 1;
  char name[] = "velora_xvfb_smoke";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QImage back = MakeCardPictures(1.0).Picture(0).toImage().convertToFormat(QImage::Format_ARGB32);
  const QRect inside(8 + 6, 189 + 6, 73 - 12, 97 - 12);  // away from the rounded corners
  EXPECT_GT(Matching(shot, back, QPoint(8, 189), inside), 0.98);
}

}  // namespace
