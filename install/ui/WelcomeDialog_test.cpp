/*
 * Drives the welcome dialog through its real buttons against a temporary home folder and checks
 * the result code, the installer state and the disk. The fixture prepares a first-install state
 * and supplies a probe whose figure a test can change. A callback acts while Run blocks, so the
 * expectations mostly follow Run. Message boxes raised on the way are recorded by watcher_ for
 * comparison afterwards.
 */
#include "install/ui/WelcomeDialog.h"

#include "install/ui/SetupDialogTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace install {
namespace {

namespace fs = std::filesystem;

// 17,179,869,184 bytes, far above the 11.1 MB an installation requires.
constexpr std::uint64_t kPlenty = 1ull << 34;

class WelcomeDialogTest : public ::testing::Test {
 protected:
  WelcomeDialogTest() { FirstInstallState(home_); }

  // A dialog whose drive has `freeBytes_` free.
  FreeSpaceProbe Probe() {
    // Captures the fixture and not the number, so each call reads the present value and a test can
    // free up space while the dialog is open.
    return [this](const fs::path&) { return std::optional(freeBytes_); };
  }

  TemporaryHome home_;
  ModalWatcher watcher_;
  std::uint64_t freeBytes_ = kPlenty;
};

TEST_F(WelcomeDialogTest, InstallCreatesTheLastLevelAndSetsTheFlag) {
  WelcomeDialog dialog(nullptr, Probe());
  QString welcome;
  QString caption;
  WhenShown(dialog, [&] {
    welcome = ControlOf<QLabel>(dialog, 1051)->text();
    caption = dialog.window()->windowTitle();
    ControlOf<QPushButton>(dialog, 1)->click();
  });
  EXPECT_EQ(dialog.Run(), 0);
  // The path gained its separator during the install.
  EXPECT_EQ(Installer().installPath, (home_.path() / "Coralbay/").string());
  EXPECT_TRUE(fs::is_directory(home_.path() / "Coralbay"));
  EXPECT_EQ(Installer().installDirCreated, 1);
  EXPECT_EQ(welcome,
            "Welcome to the Coralbay Install program.  This program will download and install our casino on your "
            "computer.");
  EXPECT_EQ(caption, "Coralbay Download");
  EXPECT_TRUE(watcher_.messages.empty());
}

TEST_F(WelcomeDialogTest, AnExistingFolderIsNotCountedAsCreated) {
  fs::create_directories(home_.path() / "Coralbay");
  // The path already ends in a separator here, and the expectation below shows that no second one
  // is added.
  Installer().installPath += '/';
  WelcomeDialog dialog(nullptr, Probe());
  WhenShown(dialog, [&] { ControlOf<QPushButton>(dialog, 1)->click(); });
  EXPECT_EQ(dialog.Run(), 0);
  EXPECT_EQ(Installer().installPath, (home_.path() / "Coralbay/").string());
  EXPECT_EQ(Installer().installDirCreated, 0);
}

TEST_F(WelcomeDialogTest, AFolderWhoseParentIsMissingEndsTheInstaller) {
  // Two levels, Games and Casino, are missing above the last one. Only the last may be created, so
  // the system answers ENOENT.
  Installer().installPath = (home_.path() / "Games/Casino/Coralbay").string();
  WelcomeDialog dialog(nullptr, Probe());
  WhenShown(dialog, [&] { ControlOf<QPushButton>(dialog, 1)->click(); });
  EXPECT_EQ(dialog.Run(), 1);
  const std::vector<ShownMessage> expected = {
      {"Error", "Could not create directory " + (home_.path() / "Games/Casino/Coralbay").string() + ".\n" +
                    std::strerror(ENOENT)}};
  EXPECT_EQ(watcher_.messages, expected);
  EXPECT_EQ(watcher_.icons, std::vector<std::string>{"error"});
  // A failed attempt must not leave part of the path behind.
  EXPECT_FALSE(fs::exists(home_.path() / "Games"));
  EXPECT_EQ(Installer().installDirCreated, 0);
}

TEST_F(WelcomeDialogTest, NotEnoughSpaceKeepsTheDialogUntilThereIsStrictlyMore) {
  // 11.1 times 1,048,576 is 11,639,193.6, so this whole number is the last one below the limit and
  // 11,639,194 the first one above it.
  freeBytes_ = 11'639'193;  // just below 11.1 MB
  WelcomeDialog dialog(nullptr, Probe());
  bool stayed = false;
  WhenShown(dialog, [&] {
    ControlOf<QPushButton>(dialog, 1)->click();
    // The first click returns once its message box is gone. The delay lets the event loop run on,
    // so a dialog that was about to close would no longer be visible.
    QTimer::singleShot(50, [&] {
      stayed = dialog.window()->isVisible() && !fs::exists(home_.path() / "Coralbay");
      freeBytes_ = 11'639'194;  // just above
      ControlOf<QPushButton>(dialog, 1)->click();
    });
  });
  EXPECT_EQ(dialog.Run(), 0);
  EXPECT_TRUE(stayed);
  // Exactly one message: the second click, with one byte more, raised none.
  ASSERT_EQ(watcher_.messages.size(), 1u);
  EXPECT_EQ(watcher_.messages[0].caption, "Not Enough Space");
  EXPECT_EQ(watcher_.messages[0].text,
            "Not enough free space on drive " + DriveText(home_.path().string()) +
                ".\nInstallation requires 11.1 MB.  Select\nCustomize to choose a different directory.");
  EXPECT_TRUE(fs::is_directory(home_.path() / "Coralbay"));
}

TEST_F(WelcomeDialogTest, CancelAndEscapeEndTheInstaller) {
  for (bool escape : {false, true}) {
    WelcomeDialog dialog(nullptr, Probe());
    WhenShown(dialog, [&] {
      if (escape) {
        // QDialog turns the Escape key into reject(), so this takes the same way out.
        dialog.window()->reject();
      } else {
        ControlOf<QPushButton>(dialog, 2)->click();
      }
    });
    EXPECT_EQ(dialog.Run(), 1);
  }
  EXPECT_FALSE(fs::exists(home_.path() / "Coralbay"));
}

TEST_F(WelcomeDialogTest, ALongPathIsCutInTheMiddleWithTheWholePathAsTooltip) {
  const std::string shortPath = "/opt/Coralbay";
  // A folder name of 150 characters is too wide for the label, so the path has to be cut.
  const std::string longPath = "/opt/" + std::string(150, 'x') + "/My Chosen Folder";
  for (const std::string& path : {shortPath, longPath}) {
    Installer().installPath = path;
    WelcomeDialog dialog(nullptr, Probe());
    QString shown;
    QString tooltip;
    int width = 0;
    int room = 0;
    WhenShown(dialog, [&] {
      QLabel* directory = ControlOf<QLabel>(dialog, 1054);
      shown = directory->text();
      tooltip = directory->toolTip();
      width = directory->fontMetrics().horizontalAdvance(shown);
      room = directory->contentsRect().width();
      dialog.End(1);
    });
    dialog.Run();
    EXPECT_LE(width, room);
    EXPECT_EQ(tooltip.toStdString(), path);
    if (path == shortPath) {
      EXPECT_EQ(shown.toStdString(), path);
    } else {
      // The beginning and the folder the user chose both stay in view.
      const qsizetype cut = shown.indexOf(QChar(0x2026));
      // An index of 0 would mean the beginning was lost, and -1 that nothing was cut.
      ASSERT_GT(cut, 0) << shown.toStdString();
      EXPECT_TRUE(path.starts_with(shown.left(cut).toStdString())) << shown.toStdString();
      // The ellipsis is a single character, so the kept end starts one place after it.
      EXPECT_TRUE(path.ends_with(shown.mid(cut + 1).toStdString())) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith("/My Chosen Folder")) << shown.toStdString();
    }
  }
}

TEST_F(WelcomeDialogTest, CustomizeShowsTheNewPathAndHandsTheDefaultBackToInstall) {
  fs::create_directories(home_.path() / "Games");
  const std::string chosen = (home_.path() / "Games").string();
  // Registered before the click on Customize, because that click returns only when the second
  // dialog has closed.
  watcher_.OnDialog("Customize Installation", [&](QDialog& customize) {
    ControlOf<QLineEdit>(customize, 1010)->setText(QString::fromStdString(chosen));
    ControlOf<QPushButton>(customize, 1)->click();
  });
  WelcomeDialog dialog(nullptr, Probe());
  QString shown;
  QString expected;
  // Both flags start at the opposite of what is expected, so the test fails if the callback never
  // runs.
  bool installDefault = false;
  bool customizeDefault = true;
  WhenShown(dialog, [&] {
    ControlOf<QPushButton>(dialog, 1050)->click();
    QLabel* directory = ControlOf<QLabel>(dialog, 1054);
    shown = directory->text();
    // Computed with the label's own font and width, since the temporary path may or may not need
    // cutting.
    expected = ElidedInTheMiddle(QString::fromStdString(chosen), directory->fontMetrics(), directory->contentsRect().width());
    installDefault = ControlOf<QPushButton>(dialog, 1)->isDefault();
    customizeDefault = ControlOf<QPushButton>(dialog, 1050)->isDefault();
    // Installing last shows that the chosen path, and not the first one, is used.
    ControlOf<QPushButton>(dialog, 1)->click();
  });
  EXPECT_EQ(dialog.Run(), 0);
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(installDefault);
  EXPECT_FALSE(customizeDefault);
  EXPECT_EQ(Installer().installPath, chosen + "/");
  EXPECT_EQ(Installer().installDirCreated, 0);  // it existed
}

}  // namespace
}  // namespace install
