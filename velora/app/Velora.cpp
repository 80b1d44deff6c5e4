// Program start of the game: the application, its main window, the dialogs,
// and the message loop, which ends only when the player confirms "Exit now?".

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "velora/app/AfterFirstPaint.h"
#include "velora/app/GameDialogs.h"
#include "velora/resources/WindowIcon.h"
#include "velora/saves/StatisticsFile.h"
#include "velora/web/WebAddress.h"
#include "velora/window/Velora1Pas.h"
#include "velora/window/WindowScreenshot.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString title = VeloraTitle();
  QApplication::setApplicationName(QStringLiteral("velora"));
  QApplication::setApplicationDisplayName(title);
  QApplication::setApplicationVersion(QStringLiteral("1.0"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Jacks or Better video poker with a High/Low double-up round."));
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Show the window, save a PNG of it to <file> and exit."),
                                      QStringLiteral("file"));
  parser.addOption(screenshot);
  parser.addOption(velora::WebBaseOption());
  parser.process(app);
  if (const std::optional<QString> problem = velora::ApplyWebBaseOption(parser)) {
    std::fprintf(stderr, "velora: %s\n", qPrintable(*problem));
    return 2;
  }

  // The main window first: its creation resets the engine and offers NEW.
  TForm1 form;
  form.show();

  // Then the about box, the load dialog, the save dialog and the high-score
  // dialog, in this order, hidden until called. They, and the icon drawn at
  // every size a desktop may ask for, are made once the window's first frame
  // is on the screen, which needs neither.
  std::unique_ptr<GameDialogs> dialogs;
  AfterFirstPaint(form, [&dialogs, &form] {
    QApplication::setWindowIcon(MakeWindowIcon());
    dialogs = std::make_unique<GameDialogs>(form);
    // Trainer mode and the statistics, kept across runs.
    form.UseAdvisorFiles(velora::SettingsFilePath(), StatisticsFilePath());
  });

  if (parser.isSet(screenshot)) {
    const QString file = parser.value(screenshot);
    SaveScreenshotWhenShown(form, file, 10'000, [file](bool saved) {
      if (!saved) std::fprintf(stderr, "velora: could not save a screenshot to %s\n", qPrintable(file));
      QCoreApplication::exit(saved ? 0 : 1);
    });
    // Never outlives its purpose, whatever the display does.
    QTimer::singleShot(20'000, &app, [] { QCoreApplication::exit(2); });
  }
  return app.exec();
}
