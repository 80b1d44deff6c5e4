// Every text the installer's dialogs can show fits its control: each dialog
// is opened in each of its states with each text it can show (the string
// table's entries, the status texts of the download, the message boxes),
// and every label, button and check box is measured in its own font against
// its own rectangle. CTest runs this program at scale 1 and at scale 2.

#include "install/net/ProtocolMessages.h"
#include "install/resources/StringTable.h"
#include "install/platform/SystemError.h"
#include "install/shell/DesktopMenu.h"
#include "install/shell/MessageBox.h"
#include "install/state/InstallPath.h"
#include "install/state/InstallerState.h"
#include "install/ui/BrowseDirectoryDialog.h"
#include "install/ui/CustomizeDialog.h"
#include "install/ui/DialogUnits.h"
#include "install/ui/DownloadDialog.h"
#include "install/ui/DownloadProgress.h"
#include "install/ui/FreeSpace.h"
#include "install/platform/TestFolder.h"
#include "install/ui/ModalTestSupport.h"
#include "install/ui/QuestionDialogs.h"
#include "install/ui/SetupRules.h"
#include "install/ui/SetupDialogTestSupport.h"
#include "install/ui/TermsDialog.h"
#include "install/ui/WelcomeDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace install {
namespace {

namespace fs = std::filesystem;
namespace ids = download_controls;

// The controls of `window` whose text does not fit them, one line each:
// "<where>: <control> "<text>" needs WxH, has wxh".
std::vector<std::string> Overflows(QWidget& window, const std::string& where) {
  // Stays empty when everything fits, so a caller can append the lines of many windows and check
  // for emptiness once.
  std::vector<std::string> found;
  const auto report = [&](QWidget* control, const QString& text, QSize needs, QSize has) {
    // Equal sizes fit. One dimension too large is enough for a report, which then gives both.
    if (needs.width() <= has.width() && needs.height() <= has.height()) return;
    const QString name = control->objectName().isEmpty() ? control->metaObject()->className() : control->objectName();
    found.push_back(where + ": " + name.toStdString() + " \"" + text.toStdString() + "\" needs " +
                    std::to_string(needs.width()) + "x" + std::to_string(needs.height()) + ", has " +
                    std::to_string(has.width()) + "x" + std::to_string(has.height()));
  };
  for (QLabel* label : window.findChildren<QLabel*>()) {
    // isHidden() is true for a control that is itself hidden, not for one whose window is merely
    // not on screen yet. Controls a dialog hides in its present state are therefore left out.
    if (label->text().isEmpty() || label->isHidden()) continue;
    const QFontMetrics metrics = label->fontMetrics();
    // contentsRect() already leaves out the frame, so a sunken label has less room than its
    // geometry suggests; the label's own margin comes off on all four sides as well.
    const QRect room = label->contentsRect().marginsRemoved(QMargins(label->margin(), label->margin(),
                                                                     label->margin(), label->margin()));
    QSize needs;
    if (label->wordWrap()) {
      // The width is the label's real one, while 100000 is just a height no text reaches, so the
      // result tells how tall the wrapped text becomes.
      needs = metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label->text()).size();
      needs.setWidth(0);  // wrapped to the width; only the height can run over
    } else {
      // Without wrapping, the width is that of the longest line, and explicit line breaks still
      // add to the height.
      needs = metrics.size(0, label->text());
    }
    report(label, label->text(), needs, room.size());
  }
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text().isEmpty() || button->isHidden()) continue;
    const QFontMetrics metrics = button->fontMetrics();
    // The text between the button's frame and its margins.
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    // TextShowMnemonic keeps the "&" of a shortcut from being measured as a character. With a
    // margin of 4 and a frame of 1, for example, the text needs 6 more pixels across and 2 more
    // down.
    const QSize needs = metrics.size(Qt::TextShowMnemonic, button->text()) + QSize(margin + 2 * frame, 2 * frame);
    report(button, button->text(), needs, button->size());
  }
  for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
    if (box->isHidden()) continue;
    // Across: the box, the gap and the text; down: the taller of box and text.
    const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, box);
    // sizeHint() supplies the width because it already includes the indicator and the gap. Its
    // height is not used, as the style may ask for more than box and text really take.
    report(box, box->text(), QSize(box->sizeHint().width(), std::max(indicator, box->fontMetrics().height())),
           box->size());
  }
  return found;
}

// Collects the overflows of whichever modal window is up next, then closes
// it with `close`.
void CheckNextModal(std::vector<std::string>& found, const std::string& where,
                    std::function<void(QWidget*)> close) {
  // The callback runs after this function has returned, so `where` is copied and `close` moved
  // into it. `found` is held by reference and must outlive the modal window. Call this before
  // opening that window, since the opening call blocks until the window is closed.
  WhenModal([&found, where, close = std::move(close)](QWidget* modal) {
    if (!modal) {
      found.push_back(where + ": no window came up");
      return;
    }
    // The title goes into the line because one `where` can serve many windows.
    for (std::string& line : Overflows(*modal, where + " (" + modal->windowTitle().toStdString() + ")"))
      found.push_back(std::move(line));
    // Closing comes last: the controls have to be measured while the window is still up.
    close(modal);
  });
}

// Gives each test a home folder, a first-install state and one list of overflows. The tests add to
// the list and check it at their end, so a single run reports every text that is too large instead
// of stopping at the first.
class TextFitTest : public ::testing::Test {
 protected:
  TextFitTest() {
    TestApplication();
    // Members are constructed before this body runs, so home_ is ready to be used here.
    FirstInstallState(home_);
  }

  static std::string Lines(const std::vector<std::string>& found) {
    std::string text;
    for (const std::string& line : found) text += line + "\n";
    return text;
  }

  // Runs a modal setup dialog, checks it once shown and after `act`, and
  // ends it.
  void CheckSetupDialog(DialogBase& dialog, const std::string& where, const std::function<void()>& act = {}) {
    // The callback is registered before Run because Run blocks. It borrows `act` and `where` by
    // reference, which is sound as both live until Run has returned.
    WhenShown(dialog, [&] {
      for (std::string& line : Overflows(*dialog.window(), where)) found_.push_back(std::move(line));
      if (act) {
        act();
        // The second pass catches texts that `act` changed or brought into view; " after" tells
        // its lines from those of the first.
        for (std::string& line : Overflows(*dialog.window(), where + " after")) found_.push_back(std::move(line));
      }
      // Without this Run would wait for a user. The result does not matter here.
      dialog.End(0);
    });
    dialog.Run();
  }

  TemporaryHome home_;
  std::vector<std::string> found_;
};

TEST_F(TextFitTest, TheTemplateFontIsTheOneBootstrapInstalls) {
  // Measuring a fallback face would prove nothing about the dialogs as
  // shipped: the stand-in must be there, through fontconfig.
  EXPECT_EQ(QFontInfo(TemplateFont()).family().toStdString(), kTemplateFontFamily);
}

TEST_F(TextFitTest, SetupDialogs) {
  // Inverting zero gives 18,446,744,073,709,551,615, the largest figure a probe can report, so no
  // space check can fail for lack of bytes.
  const FreeSpaceProbe huge = [](const fs::path&) { return std::optional<std::uint64_t>(~std::uint64_t{0}); };
  // A folder name of 200 characters is still a legal one on common file systems, yet far wider
  // than the path controls.
  const std::string longPath = home_.path().string() + "/" + std::string(200, 'x') + "/Coralbay";
  // The braced list copies both strings before the first pass, so assigning installPath below does
  // not change the values being looped over.
  for (const std::string& path : {Installer().installPath, longPath}) {
    Installer().installPath = path;
    TermsDialog terms;
    CheckSetupDialog(terms, "terms");
    WelcomeDialog welcome(nullptr, huge);
    CheckSetupDialog(welcome, "welcome " + path);
    CustomizeDialog customize(nullptr, huge);
    // The two boxes are cleared once the dialog has been measured as it opens, so its texts are
    // measured in both settings.
    CheckSetupDialog(customize, "customize " + path, [&] {
      ControlOf<QCheckBox>(customize, 1049)->setChecked(false);
      ControlOf<QCheckBox>(customize, 1048)->setChecked(false);
    });
    // An empty list, unlike an empty optional, is a successful answer with no drives, which keeps
    // the machine's real mounts out of the test.
    BrowseDirectoryDialog browse(nullptr, [] { return std::optional<std::vector<Drive>>(std::vector<Drive>{}); });
    CheckSetupDialog(browse, "browse " + path);
  }
  EXPECT_TRUE(found_.empty()) << Lines(found_);
}

// Every text of a window: labels, buttons, check boxes and text boxes.
std::vector<std::string> Texts(QWidget& window) {
  // Unlike Overflows, this takes hidden controls too, so a wording is found even if the dialog's
  // present state does not display it.
  std::vector<std::string> texts;
  for (QLabel* label : window.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  // QAbstractButton is the base class of push buttons and check boxes, so one search finds both.
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) texts.push_back(button->text().toStdString());
  for (QPlainTextEdit* edit : window.findChildren<QPlainTextEdit*>()) texts.push_back(edit->toPlainText().toStdString());
  return texts;
}

TEST_F(TextFitTest, NoTextNamesAWindowsOnlyThing) {
  // 2 to the power 34 is 17,179,869,184 bytes, or 16 GiB.
  const FreeSpaceProbe plenty = [](const fs::path&) { return std::optional<std::uint64_t>(1ull << 34); };
  std::vector<std::string> texts;
  // `texts` gathers the wording of all three dialogs, copied while each window is up; End then
  // lets Run return.
  const auto collect = [&texts](DialogBase& dialog) {
    WhenShown(dialog, [&] {
      for (std::string& text : Texts(*dialog.window())) texts.push_back(std::move(text));
      dialog.End(0);
    });
    dialog.Run();
  };
  TermsDialog terms;
  collect(terms);
  WelcomeDialog welcome(nullptr, plenty);
  collect(welcome);
  CustomizeDialog customize(nullptr, plenty);
  collect(customize);
  // Guards the loop below, which would pass without checking anything if no texts had been
  // collected.
  ASSERT_GT(texts.size(), 10u);
  for (const std::string& text : texts) {
    // The search respects case: the sentence with "all other programs" passes, while "Programs
    // menu" would be caught.
    for (const char* word : {"Windows", "Start Menu", "Programs menu", "THE Coralbay CASINO"}) {
      EXPECT_EQ(text.find(word), std::string::npos) << word << " in: " << text;
    }
  }
  // The wording that must be present is checked as well, since a dialog without these texts would
  // also pass the loop above.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "It is recommended that you exit all other programs before continuing."),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Create Menu Shortcut in Folder:"), texts.end());
}

TEST_F(TextFitTest, DownloadDialogInEveryState) {
  TestFolder folder;
  // The dialogs' clock, moved by hand so that speeds and remaining times do not depend on how fast
  // the test runs. It is not set back between dialogs: the second pass starts at 1,000,000.
  std::int64_t now = 0;
  const auto make = [&](bool resume, bool cd) {
    DownloadDialog::Options options;
    options.installPath = folder.path() / "Coralbay";
    options.clock = [&now] { return now; };
    // An hour is longer than the test takes, so neither timer fires by itself. RetryTick and
    // BannerTick are called directly instead, which keeps the order of states fixed.
    options.retryTick = std::chrono::hours(1);
    options.bannerTurn = std::chrono::hours(1);
    // `cd` is captured by value because the option outlives this call of `make`; `now` above may
    // be a reference because it belongs to the test.
    options.runningFromCdRom = [cd] { return cd; };
    // With the network off, the phases move on only through the PhaseComplete calls below.
    options.network = false;
    options.unzip.installerPath = folder.path() / "disc" / "setup" / "install";
    return std::make_unique<DownloadDialog>(nullptr, resume, std::move(options));
  };
  // The texts the network clients report, retried or final.
  const std::vector<std::string> reports = {
      kTextUnableToConnect, kTextCommunicationError, kTextConnectTimeout, kTextNoCasinoAddress,
      kTextIncorrectProtocol, kTextUnrecognizedServerError, "Unable to save package.", "Error downloading files.",
      "Unable to create file.", "Out of Memory.  Please reboot and try again.", "Unzip failed.",
      "Could not begin copying files.", "Could not locate casino server.", "Could not download game information.",
      "Could not download game packages.", "Error installing files.", "Retry failed",
      // System texts with what failed and why on a second line, at their
      // longest: a path of PATH_MAX, the longest reason, four locators.
      WithSystemReason("Unable to create file.", "/" + std::string(kPathBuffer - 2, 'f'), ENOTRECOVERABLE),
      WithSystemReason(kTextUnableToConnect, "255.255.255.255:65535", EADDRNOTAVAIL),
      "Could not locate casino server.\r\nLocators tried: 255.255.255.255:65535, 255.255.255.254:65535, "
      "255.255.255.253:65535, 255.255.255.252:65535"};

  for (const bool resume : {false, true}) {
    auto dialog = make(resume, false);
    // Queued before Run and executed once Run's event loop turns, so the whole sequence happens
    // with the dialog open. The locals it refers to stay alive until Run returns.
    QTimer::singleShot(0, [&] {
      const auto check = [&](const std::string& state) {
        for (std::string& line : Overflows(*dialog->window(), "download " + state)) found_.push_back(std::move(line));
      };
      check(resume ? "locate (resumed)" : "locate");
      dialog->PhaseComplete();
      check("game information");
      // The largest figures a download can show: sizes near 4 GiB, hours
      // left, a fast link.
      for (Package& package : dialog->packages()) package.SetSize(1'431'655'765);
      // The sizes are set before this call, so the packages phase opens with the large totals
      // already in place.
      dialog->PhaseComplete();
      check("packages");
      now += 1'000;
      // One byte in 1,000 clock units is a very low rate against such a total, which makes the
      // remaining time long.
      dialog->AddProgress(1);
      check("packages, slow start");
      now += 999'000;
      // Together with the first byte this makes 4,294,967,000. Three packages of 1,431,655,765
      // come to 4,294,967,295, so 295 bytes would be left and the download is not yet complete.
      dialog->AddProgress(4'294'967'000 - 1);
      check("packages, nearly done");
      dialog->TogglePause();
      check("paused");
      // Toggled back, so that the retries start from a running download.
      dialog->TogglePause();
      for (int retry = 1; retry <= 8; ++retry) {
        // Retries 1 to 8 take reports[1] to reports[8], a different text each time. The remainder
        // keeps the index valid if the list becomes shorter than that.
        dialog->ScheduleRetry(reports[static_cast<std::size_t>(retry) % reports.size()]);
        check("countdown " + std::to_string(retry));
        // A tick by hand redraws the countdown, whose text may change its width with the number.
        dialog->RetryTick();
        check("countdown ticked");
        dialog->RetryNow();
      }
      for (const std::string& text : reports) {
        // The same dialog fails again and again: each text replaces the one before and is measured
        // at once, so the long system reasons get the same room as the short ones.
        dialog->Fail(text);
        check("failed: " + text);
      }
      // The questions of Cancel, with the longest remaining time.
      CheckNextModal(found_, "install error question", [](QWidget* modal) {
        // This answer is also what ends the outer dialog: nothing here calls End, and Run below
        // returns because of it.
        modal->findChild<QPushButton*>("1063")->click();
      });
      // Blocks until the question is answered, which is why the check above has to be in place
      // first.
      dialog->OnCancelButton();
    });
    dialog->Run();
  }

  // The banner texts (string-table entries 20 to 23) in the painted band
  // between row 105 and the status line.
  {
    auto dialog = make(false, false);
    QTimer::singleShot(0, [&] {
      // The banner is painted on the window and is not a label, so Overflows cannot see it. Its
      // band is worked out here, with the status control as the lower limit.
      QWidget* status = dialog->Control(ids::kStatus);
      const int width = dialog->window()->width();
      // Centres a strip 312 wide and never starts left of the window. In a window 400 wide x is
      // 44, and the band runs from 47 to 353; both corners count, so it is 307 wide.
      const int x = std::max(0, (width - 312) / 2);
      const QRect band(QPoint(x + 3, 105), QPoint(width - x - 3, status->y() - 2));
      for (int i = 0; i < 4; ++i) {
        const QString text = QString::fromStdString(dialog->bannerText());
        // Uses the window's own font, as no control supplies one.
        const QRect needs = dialog->window()->fontMetrics().boundingRect(band, Qt::TextWordWrap, text);
        // The measured rectangle starts at the band's top, so comparing the bottoms is enough for
        // the height.
        if (needs.bottom() > band.bottom() || needs.width() > band.width())
          found_.push_back("banner \"" + text.toStdString() + "\" runs past its band");
        // Moves to the next text without waiting for the timer; four passes cover the four
        // entries.
        dialog->BannerTick();
      }
      dialog->End(0);
    });
    dialog->Run();
  }

  // CD mode.
  {
    auto dialog = make(false, true);
    QTimer::singleShot(0, [&] {
      for (std::string& line : Overflows(*dialog->window(), "download CD")) found_.push_back(std::move(line));
      dialog->End(0);
    });
    dialog->Run();
  }
  EXPECT_TRUE(found_.empty()) << Lines(found_);
}

TEST_F(TextFitTest, QuestionDialogs) {
  // The values sit at the edges of the time format: no text at all, zero, a few seconds, the last
  // second below a minute and below an hour, and 35,999,999, which is 9,999 hours, 59 minutes and
  // 59 seconds.
  for (const std::int64_t seconds : {-1LL, 0LL, 5LL, 59LL, 3599LL, 35'999'999LL}) {
    const std::string text =
        seconds < 0 ? std::string() : "You have approximately " + FormatRemaining(seconds) + " remaining.";
    CheckNextModal(found_, "cancel question " + text, [](QWidget* modal) {
      modal->findChild<QPushButton*>("1064")->click();
    });
    // Blocks until the callback has clicked the button. The answer is ignored, since only the fit
    // is under test.
    CancelInstallDialog(nullptr, text);
  }
  CheckNextModal(found_, "install error question", [](QWidget* modal) {
    modal->findChild<QPushButton*>("1063")->click();
  });
  InstallErrorDialog(nullptr);
  EXPECT_TRUE(found_.empty()) << Lines(found_);
}

TEST_F(TextFitTest, MessageBoxes) {
  const std::string path = home_.path().string() + "/" + std::string(120, 'x') + "/Coralbay/";
  const std::string required = LoadStringOrEmpty(strings::kRequiredSpace);
  // Messages that carry a path, a name or a system reason are built with long ones, such as a
  // folder of 120 characters, a menu name of 255 or a directory longer than kPathBuffer, because
  // the fixed wording alone would not strain the box.
  const std::vector<std::string> texts = {
      NotEnoughSpaceText(DriveText(path), required),
      CouldNotCreateDirectoryText(home_.path().string() + "/My Games/Casino Downloads/Coralbay/", ENAMETOOLONG),
      "Could not create menu shortcut.\r\nInstall will continue.\r\nxdg-desktop-menu could not be started",
      MenuNameError(std::string(255, 'm') + "/").value_or(""),
      UnusableDirectoryText("/" + std::string(kPathBuffer, 'd'), home_.path()),
      "Could not delete the install directory\r\nand the menu shortcuts.  These\r\nfiles will have to be deleted "
      "manually.\r\nxdg-desktop-menu could not be started",
      "Could not delete Desktop shortcut.\r\n" + home_.path().string() + "/Desktop/Coralbay.desktop: " +
          std::strerror(EISDIR),
      "Uninstall completed.",
      "You must enter an install directory.",
      "You must enter a menu name to create a shortcut in the applications menu",
      FormatWithBrand("Directory %s does not exist. Would you like to create it?", path),
      "GetLastError - GetLogicalDriveStrings failed",
      "Cannot read from drive " + home_.path().string(),
      "Could not find directory.",
      "Are you sure you want to cancel installing?",
  };
  for (const std::string& text : texts) {
    CheckNextModal(found_, "message box", [](QWidget* modal) {
      // Qt treats a message box's only button as its escape button, so the box can be closed
      // without knowing the button's id.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->escapeButton()->click();
    });
    // Each box is opened only after its check is armed, and has to be closed before the next text
    // is tried.
    ShowMessage(nullptr, text, "Error", MessageIcon::Error);
  }
  EXPECT_TRUE(found_.empty()) << Lines(found_);
}

}  // namespace
}  // namespace install
