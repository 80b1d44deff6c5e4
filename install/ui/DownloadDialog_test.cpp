/*
 * Runs the download dialog inside a Qt event loop and checks its layout, texts, timing, retries,
 * cancel answers and final package list. Make builds a dialog with networking off, so a test moves
 * it along itself through PhaseComplete, AddProgress, ScheduleRetry and Fail. RunScript starts the
 * loop, runs the test's steps inside it and hands back the dialog's result. Calls that open a
 * question block until it is answered, so the answer has to be queued with WhenModal beforehand.
 * The fixture's folder and clock outlive a single dialog, so a test that loops over cases carries
 * files and time from one case to the next.
 */
#include "install/ui/DownloadDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install/state/InstallerState.h"
#include "install/net/PackageTransfer.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/packages/PackageFileTestSupport.h"
#include "install/platform/TestFolder.h"
#include "install/resources/BannerBitmap.h"
#include "install/resources/StringTable.h"
#include "install/ui/LocatorListText.h"
#include "install/ui/ModalTestSupport.h"
#include "install/ui/PackageList.h"

namespace install {
namespace {

namespace fs = std::filesystem;
namespace ids = download_controls;

// Presses the button with template id `id` on a question dialog.
void Press(QWidget* dialog, int id) {
  // An ASSERT in a helper leaves only the helper, so after a failure here the caller carries on
  // with the question still open.
  ASSERT_NE(dialog, nullptr);
  // The question's buttons carry their decimal template id as Qt object name, so the lookup needs
  // no pointer from the dialog.
  auto* button = dialog->findChild<QPushButton*>(QString::number(id));
  ASSERT_NE(button, nullptr) << id;
  // The click runs its handlers before returning. If it opens another box, the WhenModal for that
  // box must already be queued.
  button->click();
}

// Answers the confirmation "Are you sure ...?" with `button`.
void Confirm(QWidget* box, QMessageBox::StandardButton button) {
  // The cast gives null for a box that is not a QMessageBox, so the template question turning up
  // here by mistake fails the next check instead of being clicked.
  auto* message = qobject_cast<QMessageBox*>(box);
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->windowTitle(), "Cancel Install?");
  EXPECT_EQ(message->text(), "Are you sure you want to cancel installing?");
  message->button(button)->click();
}

// What a script leaves when it did not end the dialog itself.
constexpr int kScriptEnded = 99;
// What a dialog that never ended by itself leaves.
constexpr int kGaveUp = 98;

// Gives each test a folder, a hand-driven clock and helpers to build, run and read a dialog. The
// dialog's clock callback points back into the fixture, so a dialog must not outlive it.
class DownloadDialogTest : public testing::Test {
 protected:
  DownloadDialogTest() {
    // Qt allows widgets only once a QApplication exists, so this comes before a test body can
    // build a dialog.
    TestApplication();
    // The expected titles and banner texts contain this name, so changing it means changing them
    // too.
    Installer().brandName = "Coralbay";
  }

  // A dialog without network objects: the test moves its phases through
  // the four reports as the clients would.
  std::unique_ptr<DownloadDialog> Make(bool resume = false, bool cd = false) {
    DownloadDialog::Options options;
    options.installPath = installPath_;
    // Reads now_ at each call, not a copy of it, so a test moves the dialog's time forward just by
    // adding to now_.
    options.clock = [this] { return now_; };
    options.retryTick = std::chrono::hours(1);  // the test steps the countdown
    // Captures cd by value because the callback is still in use after Make has returned and its
    // parameters are gone.
    options.runningFromCdRom = [cd] { return cd; };
    options.network = false;
    // The disc's archives are looked for in "disc/packages", beside the "setup" folder; the
    // damaged archive test puts its file there and relies on this path.
    options.unzip.installerPath = folder_.path() / "disc" / "setup" / "install";
    return std::make_unique<DownloadDialog>(nullptr, resume, std::move(options));
  }

  // Runs the dialog, calls `script` once inside its loop, and returns Run's
  // result. With `endAfter` a dialog the script left running ends with
  // kScriptEnded; otherwise it runs on until it ends by itself (or, when
  // something hangs, for at most a minute, ending with kGaveUp).
  static int RunScript(DownloadDialog& dialog, const std::function<void()>& script, bool endAfter = true) {
    // A zero timer fires only once Run has started its event loop, so the script sees a dialog
    // that is up. Capturing by reference works because RunScript does not return before Run does.
    QTimer::singleShot(0, [&dialog, &script, endAfter] {
      script();
      // A result of -1 means the dialog has not ended. A script left early by a failed ASSERT also
      // gets here, so the dialog is still closed and the test does not wait out the minute.
      if (endAfter && dialog.result() == -1) dialog.End(kScriptEnded);
    });
    // Being a local, this timer goes away when Run returns and cannot end a later dialog.
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [&dialog] { dialog.End(kGaveUp); });
    patience.start(60'000);
    return dialog.Run();
  }

  // The texts of the amount and time rows: 1058, 1044, 1045, 1062, 1043.
  static std::vector<std::string> Rows(const DownloadDialog& dialog) {
    std::vector<std::string> texts;
    for (int id : {ids::kAmountLabel, ids::kAmount, ids::kTotal, ids::kTimeLabel, ids::kTime})
      texts.push_back(dialog.ControlText(id));
    return texts;
  }

  static QPushButton* Button(const DownloadDialog& dialog, int id) {
    // Gives null if the control is not a push button. Callers use the result directly, so pass
    // only button ids.
    return qobject_cast<QPushButton*>(dialog.Control(id));
  }

  // Writes a file below the staging folder.
  void Stage(const std::string& name, const std::string& content) { folder_.Write(patchPath_ / name, content); }

  // Members are initialised in the order they are declared: installPath_ is built from folder_ and
  // patchPath_ from installPath_, so keep this order.
  TestFolder folder_;
  const fs::path installPath_ = folder_.path() / "Coralbay";  // its staging folder is in folder_ too
  const fs::path patchPath_ = (fs::path(installPath_) / kPatchFolderName);
  std::int64_t now_ = 10'000;  // the injected clock, in milliseconds
};

TEST_F(DownloadDialogTest, LaidOutFromItsTemplate) {
  auto dialog = Make();
  RunScript(*dialog, [&] {
    QDialog* window = dialog->window();
    EXPECT_EQ(window->windowTitle(), "Coralbay Downloading...");
    // 205 by 169 units: the template's 160 and a second status line (18
    // units for 9), which moves every control below it 9 units down.
    EXPECT_EQ(window->size(), QSize(308, 275));
    // Pixel values follow from template units at 1.5 pixels across and 13/8 down. The window's 205
    // by 169 units give 307.5 by 274.6, rounded to 308 by 275, and the status field's 18 units of
    // height give 29.
    const struct {
      int id;
      QRect geometry;
    } controls[] = {
        {ids::kStatus, {9, 145, 291, 29}},     {ids::kProgress, {9, 179, 290, 16}},
        {ids::kAmountLabel, {9, 200, 63, 13}}, {ids::kAmount, {86, 200, 62, 13}},
        {ids::kTotal, {153, 200, 152, 13}},    {ids::kTimeLabel, {9, 216, 89, 15}},
        {ids::kTime, {113, 216, 176, 15}},     {ids::kPause, {66, 241, 75, 23}},
        {ids::kCancel, {165, 241, 75, 23}},
    };
    for (const auto& c : controls) {
      ASSERT_NE(dialog->Control(c.id), nullptr) << c.id;
      EXPECT_EQ(dialog->Control(c.id)->geometry(), c.geometry) << c.id;
    }
  });
}

TEST_F(DownloadDialogTest, LocatorsComeFromTheStringTableUnlessHandedIn) {
  // Built without options and never run: the server lists are already filled in by the
  // constructor.
  DownloadDialog shipped(nullptr, false);
  const ServerList table = shipped.locatorServers();
  // Entry 2 as shipped: port 20000 for each of the four.
  for (const ServerEntry& entry : table) EXPECT_EQ(entry.port, 20000u);
  EXPECT_EQ(table, ParseLocatorList(LoadStringOrEmpty(strings::kLocatorAddresses), "20000;20000;20000;20000"));
  EXPECT_EQ(shipped.casinoServers(), ServerList{});

  DownloadDialog::Options options;
  ServerList mine;
  mine[2] = {0x0A000001, 4242};
  options.locators = mine;
  // Only one entry of the list was set. Comparing the whole list shows that the handed-in one
  // replaces the table's and is not merged with it entry by entry.
  EXPECT_EQ(DownloadDialog(nullptr, false, options).locatorServers(), mine);
}

TEST_F(DownloadDialogTest, BannerTextsTurnWithTheBrand) {
  auto dialog = Make();
  std::vector<std::string> shown;
  RunScript(*dialog, [&] {
    // Five readings for four texts: the fifth has to be the first one again, which proves the
    // rotation wraps around.
    for (int i = 0; i < 5; ++i) {
      shown.push_back(dialog->bannerText());
      dialog->BannerTick();
    }
  });
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0], "Welcome to Coralbay!");
  EXPECT_EQ(shown[1], "In just a few moments, you'll be playing some of the best online casino games available.");
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the text open.
  EXPECT_EQ(shown[2].rfind("Visit our website for news and promotional offers - ", 0), 0u) << shown[2];
  EXPECT_EQ(shown[3], "Play for fun or experience the thrill of betting real money!");
  EXPECT_EQ(shown[4], shown[0]);
}

// Pixels of the banner row band where the texts go that are near white.
int WhitePixels(const QImage& image, QRect area) {
  int white = 0;
  // QRect's bottom() and right() are the last row and column inside the area, hence the <= in both
  // loops. Each comparison adds 1 or 0 to the count.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) white += qGray(image.pixel(x, y)) > 200;
  return white;
}

TEST_F(DownloadDialogTest, BannerPaintsBitmap130WithItsTextBelowRow105) {
  auto dialog = Make();
  QImage first, second;
  RunScript(*dialog, [&] {
    // Grabbing renders the window into a pixmap, so the picture can be checked after the dialog
    // has ended.
    first = dialog->window()->grab().toImage();
    dialog->BannerTick();
    second = dialog->window()->grab().toImage();
  });
  ASSERT_FALSE(first.isNull());
  const QImage bitmap = BannerBitmap().toImage();
  // The client is narrower than the bitmap, so it starts at x 0: the
  // picture above the texts is the bitmap's.
  for (const QPoint point : {QPoint(5, 5), QPoint(70, 48), QPoint(236, 52), QPoint(150, 90)})
    EXPECT_EQ(first.pixel(point), bitmap.pixel(point)) << point.x() << "," << point.y();
  // White text on black from row 105 down to 2 pixels above the status line.
  const int bannerBottom = dialog->Control(ids::kStatus)->y() - 3;
  const QRect textBand(3, 105, first.width() - 6, bannerBottom - 105 + 1);
  EXPECT_GT(WhitePixels(first, textBand), 25);  // "Welcome to Coralbay!" in the narrow face
  // Compares the number of white pixels, not the pictures, so it relies on the two texts covering
  // different amounts.
  EXPECT_NE(WhitePixels(first, textBand), WhitePixels(second, textBand));  // another text
  EXPECT_EQ(WhitePixels(first, QRect(0, bannerBottom + 3, first.width(), 1)), first.width());  // the window below
}

TEST_F(DownloadDialogTest, PhasesSetTheirTexts) {
  // Resuming changes only the status text of the first two phases; from Packages on both runs have
  // to look the same.
  for (bool resume : {false, true}) {
    auto dialog = Make(resume);
    RunScript(*dialog, [&] {
      EXPECT_EQ(dialog->phase(), DownloadPhase::LocateServer);
      EXPECT_EQ(dialog->ControlText(ids::kStatus),
                resume ? "Resuming previous installation..." : "Locating casino server...");
      EXPECT_EQ(Rows(*dialog), (std::vector<std::string>{"Downloaded:", "", "", "Remaining Time:", ""}));
      EXPECT_EQ(dialog->ControlText(ids::kPause), "Pause");
      EXPECT_FALSE(Button(*dialog, ids::kPause)->isEnabled());

      dialog->PhaseComplete();
      EXPECT_EQ(dialog->phase(), DownloadPhase::GameInformation);
      EXPECT_EQ(dialog->ControlText(ids::kStatus),
                resume ? "Resuming previous installation..." : "Connecting to server...");
      EXPECT_FALSE(Button(*dialog, ids::kPause)->isEnabled());
      std::vector<std::string> names;
      for (const Package& package : dialog->packages()) names.push_back(package.name());
      // The package list is already filled on entering this phase, before any sizes are known, so
      // the sizes below can be set by index.
      EXPECT_EQ(names, (std::vector<std::string>{"Lobby", "Cashier", "Blackjack"}));

      // The game information gives the sizes.
      dialog->packages()[0].SetSize(600 * 1024);
      dialog->packages()[1].SetSize(300 * 1024);
      dialog->packages()[2].SetSize(124 * 1024 + 1000);
      dialog->PhaseComplete();
      EXPECT_EQ(dialog->phase(), DownloadPhase::Packages);
      EXPECT_EQ(dialog->ControlText(ids::kStatus), "Downloading files...");
      // The sizes add up to 600 + 300 + 124 = 1024 KB and 1000 bytes. The label still says 1024,
      // so the total is rounded down to whole kilobytes.
      EXPECT_EQ(Rows(*dialog), (std::vector<std::string>{"Downloaded:", "0 KB", "of 1024 KB", "Remaining Time:", ""}));
      EXPECT_EQ(dialog->ControlText(ids::kProgress), "0");
      EXPECT_TRUE(Button(*dialog, ids::kPause)->isEnabled());
      // The default button follows what is useful: once Pause can be pressed it takes the Enter
      // key, and Cancel must not hold it.
      EXPECT_TRUE(Button(*dialog, ids::kPause)->isDefault());
      EXPECT_FALSE(Button(*dialog, ids::kCancel)->isDefault());
    });
  }
}

TEST_F(DownloadDialogTest, ProgressOfTenKilobytesInTheFirstSecond) {
  auto dialog = Make();
  std::string question;
  RunScript(*dialog, [&] {
    dialog->PhaseComplete();
    dialog->packages()[0].SetSize(1'024'000);
    dialog->PhaseComplete();
    // Within the first half second only the amount and the bar move.
    now_ += 400;
    dialog->AddProgress(0);
    EXPECT_EQ(dialog->ControlText(ids::kTime), "");
    now_ += 600;
    dialog->AddProgress(10'240);
    // 10,240 bytes in 1,000 ms is 10.0 KB/sec. The remaining 1,024,000 - 10,240 = 1,013,760 bytes
    // then take 99 seconds, which is 1 min 39 sec.
    EXPECT_EQ(dialog->ControlText(ids::kTime), " 1 min 39 sec (10.0 KB/sec)");
    EXPECT_EQ(dialog->ControlText(ids::kAmount), "10 KB");
    // The bar counts in percent: 10,240 of 1,024,000 bytes is 1.
    EXPECT_EQ(dialog->ControlText(ids::kProgress), "1");

    // Cancel offers the remaining time.
    WhenModal([&](QWidget* modal) {
      // Runs while OnCancelButton below is waiting for an answer. The label has to be read before
      // Press, which closes the question.
      ASSERT_NE(modal, nullptr);
      question = modal->findChild<QLabel*>("1065")->text().toStdString();
      Press(modal, 1064);
    });
    dialog->OnCancelButton();
  });
  // The two spaces are right: the time text starts with a space of its own, as in the time row
  // above.
  EXPECT_EQ(question, "You have approximately  1 min 39 sec remaining.");
}

TEST_F(DownloadDialogTest, CountdownThenRetryOfTheSamePhase) {
  for (bool retryNow : {false, true}) {
    auto dialog = Make(/*resume=*/true);
    RunScript(*dialog, [&] {
      // Starts a countdown of 15 seconds without leaving the phase. The button that paused now
      // retries at once, and the rows for amount and time show the retry count and the seconds
      // left.
      dialog->ScheduleRetry("Communication error.");
      EXPECT_EQ(dialog->phase(), DownloadPhase::LocateServer);
      EXPECT_EQ(dialog->ControlText(ids::kStatus), "Communication error.");
      EXPECT_EQ(Rows(*dialog),
                (std::vector<std::string>{"Retries:", "1      ", "", "Automatic Retry in: ", "15 seconds"}));
      EXPECT_EQ(dialog->ControlText(ids::kPause), "Retry Now");
      EXPECT_TRUE(Button(*dialog, ids::kPause)->isEnabled());
      EXPECT_TRUE(Button(*dialog, ids::kPause)->isDefault());

      // Puts a file in the staging folder while the countdown runs, so that the restart has
      // something to move into the install folder.
      Stage("partial.dat", "half");
      // Eight ticks take 15 down to 7, leaving time to press Retry Now. Fifteen ticks reach 0,
      // which is still shown as waiting; it takes a sixteenth to restart.
      const int steps = retryNow ? 8 : 15;
      for (int i = 0; i < steps; ++i) dialog->RetryTick();
      EXPECT_EQ(dialog->ControlText(ids::kTime), retryNow ? "7 seconds" : "0 seconds");
      EXPECT_EQ(dialog->ControlText(ids::kStatus), "Communication error.");  // not restarted yet
      if (retryNow) {
        Button(*dialog, ids::kPause)->click();
      } else {
        dialog->RetryTick();  // the tick after 0
      }
      EXPECT_EQ(dialog->countdown(), 0);
      // The phase restarts: not "Resuming" any more, the staging merged.
      EXPECT_EQ(dialog->phase(), DownloadPhase::LocateServer);
      EXPECT_EQ(dialog->ControlText(ids::kStatus), "Locating casino server...");
      EXPECT_EQ(Rows(*dialog), (std::vector<std::string>{"Downloaded:", "", "", "Remaining Time:", ""}));
      EXPECT_EQ(dialog->ControlText(ids::kPause), "Pause");
      EXPECT_FALSE(Button(*dialog, ids::kPause)->isEnabled());
      EXPECT_EQ(TestFolder::Read(installPath_ / "partial.dat"), "half");
      EXPECT_FALSE(fs::exists(patchPath_));
    });
  }
}

TEST_F(DownloadDialogTest, TheNinthFailureOfAPhaseIsFinal) {
  const struct {
    int phaseCompletes;  // how far the run gets first
    const char* finalText;
  } cases[] = {
      {0, "Could not locate casino server."},
      {1, "Could not download game information."},
      {2, "Could not download game packages."},
  };
  for (const auto& c : cases) {
    // A new dialog per case, because the failure count belongs to the dialog.
    auto dialog = Make();
    RunScript(*dialog, [&] {
      // Eight failures of the locator before it succeeds do not count later.
      for (int i = 0; i < 8 && c.phaseCompletes > 0; ++i) {
        // Skipped for the locating case: there these eight would count towards the same phase, and
        // the first failure of the next loop would already be the ninth.
        dialog->ScheduleRetry("Unable to establish connection.");
        dialog->RetryNow();
      }
      for (int i = 0; i < c.phaseCompletes; ++i) dialog->PhaseComplete();
      for (int i = 1; i <= 8; ++i) {
        dialog->ScheduleRetry("Communication error.");
        EXPECT_EQ(dialog->ControlText(ids::kAmount), std::to_string(i) + "      ");
        dialog->RetryNow();
      }
      // Remembered before the ninth report, to show that the eight retries before it had not
      // failed the run yet.
      const DownloadPhase phase = dialog->phase();
      dialog->ScheduleRetry("Communication error.");
      EXPECT_NE(phase, DownloadPhase::Failed);
      EXPECT_EQ(dialog->phase(), DownloadPhase::Failed);
      // Locating says which locators it asked, on a line of its own.
      const std::string tried =
          c.phaseCompletes == 0 ? "\nLocators tried: " + ServerListText(dialog->locatorServers()) : "";
      EXPECT_EQ(dialog->ControlText(ids::kStatus), c.finalText + tried);
      EXPECT_EQ(dialog->countdown(), 0);
      EXPECT_EQ(Rows(*dialog)[1], "");
      EXPECT_FALSE(Button(*dialog, ids::kPause)->isEnabled());

      // Failed stays failed: a retry asked for now is refused.
      dialog->ScheduleRetry("Communication error.");
      // The late report changes the status text but starts no countdown and does not bring the
      // phase back.
      EXPECT_EQ(dialog->ControlText(ids::kStatus), "Retry failed");
      EXPECT_EQ(dialog->phase(), DownloadPhase::Failed);
    });
  }
}

TEST_F(DownloadDialogTest, PauseOnlyWhileTheClientWorks) {
  auto dialog = Make();
  RunScript(*dialog, [&] {
    dialog->TogglePause();  // LocateServer: nothing happens
    EXPECT_FALSE(dialog->paused());
    dialog->PhaseComplete();
    dialog->PhaseComplete();
    QPushButton* pause = Button(*dialog, ids::kPause);
    // The same button pauses and unpauses, so its text tells which of the two the next click does.
    pause->click();
    EXPECT_TRUE(dialog->paused());
    EXPECT_EQ(pause->text(), "Unpause");
    pause->click();
    EXPECT_FALSE(dialog->paused());
    EXPECT_EQ(pause->text(), "Pause");

    // A failure while paused: the retry unpauses.
    pause->click();
    // Paused and waiting for a retry at the same time: the retry takes over the button, so the
    // next click must restart the phase and clear the pause in one go.
    dialog->ScheduleRetry("Communication error.");
    pause->click();  // Retry Now, not Unpause
    EXPECT_FALSE(dialog->paused());
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_EQ(dialog->phase(), DownloadPhase::Packages);
  });
}

TEST_F(DownloadDialogTest, PausedSaysSoAndShowsNoRemainingTime) {
  auto dialog = Make();
  // Starts with a text the dialog does not produce, so the empty string expected at the end proves
  // that the question was opened and its label was empty.
  std::string question = "not asked";
  RunScript(*dialog, [&] {
    dialog->PhaseComplete();
    dialog->packages()[0].SetSize(1'024'000);
    dialog->PhaseComplete();  // Packages, clock started at now_
    now_ += 1'000;
    dialog->AddProgress(10'240);
    EXPECT_EQ(dialog->ControlText(ids::kTime), " 1 min 39 sec (10.0 KB/sec)");

    Button(*dialog, ids::kPause)->click();
    EXPECT_EQ(dialog->ControlText(ids::kStatus), "Download paused.");
    EXPECT_EQ(dialog->ControlText(ids::kTime), "");
    // Time passes on the injected clock alone; if the dialog counted it, the speed after unpausing
    // would fall far below 10 KB/sec.
    now_ += 60'000;  // a minute paused
    WhenModal([&](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      question = modal->findChild<QLabel*>("1065")->text().toStdString();
      Press(modal, 1064);
    });
    dialog->OnCancelButton();
    // Continue closes the question and leaves the pause as it was.
    EXPECT_EQ(dialog->ControlText(ids::kStatus), "Download paused.");

    Button(*dialog, ids::kPause)->click();
    EXPECT_EQ(dialog->ControlText(ids::kStatus), "Downloading files...");
    // The paused minute does not count: two seconds of downloading so far.
    now_ += 1'000;
    dialog->AddProgress(10'240);
    // 20,480 bytes in two counted seconds is still 10.0 KB/sec, and the remaining 1,003,520 bytes
    // take 98 seconds. With the paused minute it would be 62 seconds and about 0.3 KB/sec.
    EXPECT_EQ(dialog->ControlText(ids::kTime), " 1 min 38 sec (10.0 KB/sec)");
  });
  EXPECT_EQ(question, "");
}

TEST_F(DownloadDialogTest, CancelAnswers) {
  // The question's buttons are 1064 to continue, 1063 to resume later and 2 to cancel the install.
  // Run then gives 2 for resume later and 1 for a confirmed cancel; kScriptEnded means the dialog
  // was still running after the answer.
  const struct {
    const char* name;
    bool failed;     // the run failed before Cancel
    int firstPress;  // on the question
    bool confirm;    // Cancel Install: Yes (else No, then Continue)
    int result;
  } cases[] = {
      {"continue", false, 1064, false, kScriptEnded},
      {"resume later", false, 1063, false, 2},
      {"cancel install, yes", false, 2, true, 1},
      {"cancel install, no", false, 2, false, kScriptEnded},
      {"failed, resume later", true, 1063, false, 2},
      {"failed, cancel install", true, 2, true, 1},
  };
  for (const auto& c : cases) {
    auto dialog = Make();
    // Gives the staging folder a file whose place afterwards tells the three outcomes apart:
    // moved, deleted or left alone.
    Stage("casino.exe", "staged");
    std::string caption;
    const int result = RunScript(*dialog, [&] {
      dialog->PhaseComplete();
      dialog->PhaseComplete();
      if (c.failed) dialog->Fail("Could not download game packages.");
      WhenModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        caption = modal->windowTitle().toStdString();
        if (c.failed) {
          // After a failure there is nothing to continue and no time to estimate, so the question
          // comes without that button and that label.
          EXPECT_EQ(modal->findChild<QPushButton*>("1064"), nullptr);
          EXPECT_EQ(modal->findChild<QLabel*>("1065"), nullptr);
        }
        if (c.firstPress == 2) {
          // Copied so that the callbacks below can hold the pointer by value; they run later, from
          // inside the confirmation that Press opens.
          QWidget* question = modal;
          WhenModal([&c, question](QWidget* box) {
            Confirm(box, c.confirm ? QMessageBox::Yes : QMessageBox::No);
            if (!c.confirm) {
              // No leaves the question open.
              WhenModal([question](QWidget* again) {
                EXPECT_EQ(again, question);
                // The answer No returns to the same question, which would otherwise wait forever.
                // It is closed with Continue, or with Resume Later where there is no Continue
                // button.
                Press(again, question->findChild<QPushButton*>("1064") ? 1064 : 1063);
              });
            }
          });
        }
        Press(modal, c.firstPress);
      });
      dialog->OnCancelButton();
      // True only if the answer kept the dialog going; the phase must then be the one from before
      // the question.
      if (dialog->result() == -1) {
        EXPECT_EQ(dialog->phase(), c.failed ? DownloadPhase::Failed : DownloadPhase::Packages) << c.name;
        if (!c.failed) {
          EXPECT_TRUE(Button(*dialog, ids::kPause)->isDefault()) << c.name;
        }
      }
    });
    EXPECT_EQ(caption, c.failed ? "Install Error" : "Cancel Install?") << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    // Only Resume Later merges the staging folder; Cancel Install deletes
    // it; Continue leaves it.
    EXPECT_EQ(fs::exists(installPath_ / "casino.exe"), result == 2) << c.name;
    EXPECT_EQ(fs::exists(patchPath_), result == kScriptEnded) << c.name;
    // The folders are shared by the cases, so what one leaves behind would spoil the existence
    // checks of the next.
    fs::remove(installPath_ / "casino.exe");
    fs::remove_all(patchPath_);
  }
}

TEST_F(DownloadDialogTest, EscapeAsksTheQuestionToo) {
  auto dialog = Make();
  std::string caption;
  const int result = RunScript(*dialog, [&] {
    WhenModal([&](QWidget* modal) {
      ASSERT_NE(modal, nullptr);
      caption = modal->windowTitle().toStdString();
      Press(modal, 1063);
    });
    // A plain QDialog would close at this call. The question appearing and the result 2 show that
    // the dialog handles it like its Cancel button.
    dialog->window()->reject();  // what Escape and the close box do
  });
  EXPECT_EQ(caption, "Cancel Install?");
  EXPECT_EQ(result, 2);
}

// Writes "installed/<name>" as a package server would ship it.
void ShipPackageFile(const fs::path& where, const std::string& name) {
  Package package;
  package.SetName(name);
  package.SetText("shipped");
  package.SetSize(1234);
  const fs::path path = where / "installed" / name;
  fs::create_directories(path.parent_path());
  auto file = OpenFile(path, FileMode::Create);
  // The && chain stops at the first failure, so a file that could not be opened is not
  // dereferenced.
  ASSERT_TRUE(file && WritePackageFileHeader(*file, 1) && WritePackageRecord(*file, package));
}

TEST_F(DownloadDialogTest, FinishWritesTheListOfThreeFromTheStagedFiles) {
  auto dialog = Make();
  ShipPackageFile(patchPath_, "Lobby");
  ShipPackageFile(patchPath_, "Blackjack");  // Cashier's file is missing
  const int result = RunScript(*dialog, [&] {
    dialog->PhaseComplete();
    // Cashier has no staged file, so this size is the one that must reach the written list; the
    // other two take 1234 from their files.
    dialog->packages()[1].SetSize(555);  // from the game information
    dialog->PhaseComplete();
    dialog->PhaseComplete();
  });
  EXPECT_EQ(result, 0);
  const std::vector<Package> list = ReadPackagesFrom(installPath_ / "installed" / "packages");
  ASSERT_EQ(list.size(), 3u);
  const std::uint32_t sizes[] = {1234, 555, 1234};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(list[i].name(), kDownloadPackageNames[i]);
    EXPECT_EQ(list[i].Size(), sizes[i]);
    EXPECT_TRUE(list[i].installed());
  }
  EXPECT_EQ(list[0].text(), "shipped");
  // Finishing moves the staged files to the install folder and removes the staging folder.
  EXPECT_FALSE(fs::exists(patchPath_));
}

TEST_F(DownloadDialogTest, AListThatCannotBeWrittenFails) {
  auto dialog = Make();
  // A plain file named "installed" blocks the folder of that name, so the package list has nowhere
  // to go.
  folder_.Write(installPath_ / "installed", "a file where the folder should be");
  RunScript(*dialog, [&] {
    dialog->PhaseComplete();
    dialog->PhaseComplete();
    dialog->PhaseComplete();
    EXPECT_EQ(dialog->phase(), DownloadPhase::Failed);
    EXPECT_EQ(dialog->ControlText(ids::kStatus), "Error installing files.");
    // The bar has already reached the end when writing the list fails, and the failure does not
    // set it back.
    EXPECT_EQ(dialog->ControlText(ids::kProgress), "100");
  });
}

TEST_F(DownloadDialogTest, FinishingWhileAskingWaitsForTheAnswer) {
  // Pairs each answer with the final result: continuing lets the finished download end with 0,
  // while the other two answers win over it.
  const struct {
    int press;
    int result;
  } cases[] = {{1064, 0}, {1063, 2}, {2, 1}};
  for (const auto& c : cases) {
    auto dialog = Make();
    const int result = RunScript(*dialog, [&] {
      dialog->PhaseComplete();
      dialog->PhaseComplete();
      WhenModal([&](QWidget* modal) {
        ASSERT_NE(modal, nullptr);
        // The download ends while the question is open.
        dialog->PhaseComplete();
        // Finishing must not end the dialog underneath its own question, so the result stays open
        // until the button is pressed.
        EXPECT_EQ(dialog->result(), -1);
        EXPECT_TRUE(modal->isVisible());
        if (c.press == 2) WhenModal([](QWidget* box) { Confirm(box, QMessageBox::Yes); });
        Press(modal, c.press);
      });
      dialog->OnCancelButton();
    });
    EXPECT_EQ(result, c.result) << c.press;
    EXPECT_EQ(ReadPackagesFrom(installPath_ / "installed" / "packages").size(), 3u);
  }
}

// Makes the zip archive `name` in `packages` from files given as
// (name, content) pairs, with Info-ZIP's zip.
void MakeArchive(const fs::path& packages, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& files) {
  // The files are first written out in a folder of their own, because zip packs from disk.
  TestFolder source;
  std::string list;
  for (const auto& [file, content] : files) {
    source.Write(file, content);
    // Names are put in single quotes for the shell, so a name must not contain one itself.
    list += " '" + file + "'";
  }
  fs::create_directories(packages);
  // Changing into the source folder first makes zip store names such as "games/slots.dat" relative
  // to it. The archive's own path must therefore be absolute.
  const std::string command =
      "cd '" + source.path().string() + "' && zip -q -X '" + (packages / name).string() + "'" + list;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The bytes of a package file with one record named `name`.
std::string PackageFileBytes(const std::string& name) {
  TestFolder scratch;
  ShipPackageFile(scratch.path(), name);
  // Read after ShipPackageFile has returned, when its local file handle is gone.
  return TestFolder::Read(scratch.path() / "installed" / name);
}

TEST_F(DownloadDialogTest, CdInstallUnpacksTheDiscAndListsFifteenPackages) {
  const fs::path packages = folder_.path() / "disc" / "packages";
  MakeArchive(packages, "lobby.zip",
              {{"casino.exe", std::string(3000, 'x')}, {"installed/Lobby", PackageFileBytes("Lobby")}});
  MakeArchive(packages, "slots.zip", {{"games/slots.dat", "reels"}, {"installed/Slots", PackageFileBytes("Slots")}});
  // The progress total is measured in bytes of the archives as they lie on the disc, not in
  // unpacked bytes, so the expected value is summed from the files.
  std::uint64_t archiveBytes = 0;
  for (const auto& entry : fs::directory_iterator(packages)) archiveBytes += entry.file_size();
  const fs::path installPath = installPath_;
  fs::create_directories(installPath);

  DownloadDialog::Options options;
  options.installPath = installPath;
  options.clock = [this] { return now_; };
  options.runningFromCdRom = [] { return true; };
  options.unzip.installerPath = folder_.path() / "disc" / "setup" / "install";
  DownloadDialog dialog(nullptr, false, std::move(options));

  std::vector<std::string> shown;
  std::string total;
  const int result = RunScript(
      dialog,
      [&] {
        // Coming from the disc, the dialog starts in Extract by itself, without a phase report
        // from the script.
        EXPECT_EQ(dialog.phase(), DownloadPhase::Extract);
        EXPECT_EQ(dialog.ControlText(ids::kStatus), "Extracting and copying files...");
        EXPECT_EQ(dialog.ControlText(ids::kAmountLabel), "Extracted:");
        EXPECT_TRUE(dialog.Control(ids::kPause)->isHidden());
        const QRect cancel = dialog.Control(ids::kCancel)->geometry();
        // With Pause hidden, Cancel is alone in its row and is centred in the window.
        EXPECT_EQ(cancel.left(), (dialog.window()->width() - cancel.width()) / 2);
        // The total arrives from the worker; keep looking until it did.
        auto* watch = new QTimer(dialog.window());
        // Keeps the first non-empty text only. The timer belongs to the window and goes away with
        // it, so it does not fire after the dialog is gone.
        QObject::connect(watch, &QTimer::timeout, [&dialog, &total] {
          if (total.empty()) total = dialog.ControlText(ids::kTotal);
        });
        watch->start(1);
      },
      /*endAfter=*/false);

  EXPECT_EQ(result, 0);
  // Whole kilobytes, rounded down by the integer division.
  EXPECT_EQ(total, "of " + std::to_string(archiveBytes / 1024) + " KB");
  EXPECT_EQ(TestFolder::Read(installPath / "casino.exe"), std::string(3000, 'x'));
  EXPECT_EQ(TestFolder::Read(installPath / "games/slots.dat"), "reels");
  const std::vector<Package> list = ReadPackagesFrom(installPath / "installed" / "packages");
  ASSERT_EQ(list.size(), 15u);
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name(), kCdPackageNames[i]);
    // The list names the full set and marks it installed, even the packages for which the disc had
    // no archive.
    EXPECT_TRUE(list[i].installed());
    // Only the packages whose files came off the disc carry their record.
    const bool shipped = list[i].name() == "Lobby" || list[i].name() == "Slots";
    EXPECT_EQ(list[i].Size(), shipped ? 1234u : 0u) << list[i].name();
  }
}

TEST_F(DownloadDialogTest, CdInstallOfADamagedArchiveFails) {
  const fs::path packages = folder_.path() / "disc" / "packages";
  fs::create_directories(packages);
  // Starts with the signature of a zip entry but has no valid archive behind it. The temporary
  // stream is closed at the end of the statement, so the file is complete before the dialog runs.
  std::ofstream(packages / "broken.zip", std::ios::binary) << "PK\x03\x04 this is no archive";
  auto dialog = Make(false, /*cd=*/true);
  std::string status;
  const int result = RunScript(
      *dialog,
      [&] {
        auto* watch = new QTimer(dialog->window());
        QObject::connect(watch, &QTimer::timeout, [&] {
          // Extraction fails at some later moment, so the timer keeps checking. A failed dialog
          // stays open, so the watcher takes the status text and then ends it.
          if (dialog->phase() != DownloadPhase::Failed) return;
          status = dialog->ControlText(ids::kStatus);
          dialog->End(kScriptEnded);
        });
        watch->start(1);
      },
      /*endAfter=*/false);
  EXPECT_EQ(result, kScriptEnded);
  EXPECT_EQ(status, "Unzip failed.");
  // No package list may be left after a failed extraction, since it would name packages as
  // installed.
  EXPECT_FALSE(fs::exists(installPath_ / "installed" / "packages"));
}

}  // namespace
}  // namespace install
