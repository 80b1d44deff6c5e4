// Program start of the game: the application, its main window, the dialogs,
// and the message loop, which ends only when the player confirms "Exit now?".

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "velora/app/MainWindowViewOf.h"
#include "velora/app/SaveLoadDialogs.h"
#include "velora/app/WebCommands.h"
#include "velora/resources/WindowIcon.h"
#include "velora/web/WebAddress.h"
#include "velora/window/Velora1Pas.h"
#include "velora/window/WindowScreenshot.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString title = VeloraTitle();
  QApplication::setApplicationName(QStringLiteral("velora"));
  QApplication::setApplicationDisplayName(title);
  QApplication::setApplicationVersion(QStringLiteral("1.0"));
  QApplication::setWindowIcon(MakeWindowIcon());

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

  // The about box, the load dialog, the save dialog and the high-score dialog
  // are created here, in this order, hidden until called; each connects to
  // the window's command signals (aboutCommand, loadCommand, saveCommand,
  // highScoreSendCommand, highScoreViewCommand, aboutMouseDown,
  // creditLimitMessageDue).
  TFormAbout about(&form);
  ConnectAboutBox(form, about);
  SaveLoadDialogs saveLoadDialogs(form);  // load and save, with the credit-limit message
  TFormHighScore highScore(MainWindowViewOf(form), EngineClock::System(), &form);
  ConnectHighScoreDialog(form, highScore);

  form.show();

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
