/*
 * Drives the folder browser through its real controls, over folders and a drive list made under a
 * temporary home. Run blocks until the dialog closes, so a test hands it a callback that acts once
 * the dialog is shown, copies out what it needs and ends by clicking OK or Cancel. The controls
 * are gone after that call, so expectations made afterwards use the copies. The outcome is read
 * from the installer state and from the message boxes that watcher_ recorded.
 */
#include "install/ui/BrowseDirectoryDialog.h"

#include "install/ui/SetupDialogTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

// Two drives under the temporary home: the home folder itself and a disc
// mounted at <home>/cdrom.
class BrowseDirectoryDialogTest : public ::testing::Test {
 protected:
  BrowseDirectoryDialogTest() {
    FirstInstallState(home_);
    for (const char* folder : {"Games/beta/inner", "Games/Alpha", "Games/gamma", "cdrom/disc"}) {
      fs::create_directories(home_.path() / folder);
    }
    // The disc's folder lies inside the home drive, so a path below it is held by both drives; the
    // tests expect the disc to win. The disc is index 1 here and so in the drive box.
    drives_ = {{home_.path(), DriveType::Fixed}, {home_.path() / "cdrom", DriveType::CdRom}};
  }

  // Runs the dialog over its drives; `user` acts on it once shown.
  int Run(std::function<void(BrowseDirectoryDialog&)> user, bool drivesFail = false) {
    BrowseDirectoryDialog dialog(nullptr, [this, drivesFail]() -> std::optional<std::vector<Drive>> {
      if (drivesFail) return std::nullopt;
      return drives_;
    });
    // The callback has to be registered before Run, which does not return while the dialog is
    // open. Capturing by reference works because both objects outlive that call.
    WhenShown(dialog, [&] { user(dialog); });
    return dialog.Run();
  }

  // The tree as lines of "<depth blanks><text>", depth first.
  static std::vector<std::string> Tree(const QTreeWidget& tree) {
    std::vector<std::string> lines;
    // The lambda calls itself, so it needs a named std::function. A folder two levels down gets
    // two blanks, as in "  Alpha".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      lines.push_back(std::string(depth, ' ') + item->text(0).toStdString());
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i) walk(tree.topLevelItem(i), 0);
    return lines;
  }

  static QTreeWidgetItem* Find(QTreeWidget& tree, const char* text) {
    const auto found = tree.findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  // The trailing slash matches the tree's first level; the drive box shows the same folder without
  // it.
  std::string Home() const { return home_.path().string() + "/"; }

  TemporaryHome home_;
  ModalWatcher watcher_;
  std::vector<Drive> drives_;
};

TEST_F(BrowseDirectoryDialogTest, TreeRunsDownToTheDeepestExistingLevelWithSortedSubFolders) {
  // Coralbay does not exist yet, so the tree ends at Games and lists what is in it, while the edit
  // box keeps the full path. The cdrom folder beside Games is left out, since siblings appear at
  // the lowest level alone.
  Installer().installPath = Home() + "Games/Coralbay";
  std::vector<std::string> tree;
  QString edit, drive, selected;
  bool cdIcon = false;
  EXPECT_EQ(Run([&](BrowseDirectoryDialog& dialog) {
              auto* view = ControlOf<QTreeWidget>(dialog, 1024);
              tree = Tree(*view);
              selected = view->currentItem() ? view->currentItem()->text(0) : "";
              edit = ControlOf<QLineEdit>(dialog, 1013)->text();
              auto* drives = ControlOf<QComboBox>(dialog, 1021);
              drive = drives->currentText();
              cdIcon = !drives->itemIcon(1).isNull() && drives->itemData(1).toInt() == int(DriveType::CdRom);
              ControlOf<QPushButton>(dialog, 2)->click();
            }),
            0);
  EXPECT_EQ(tree, (std::vector<std::string>{Home(), " Games", "  Alpha", "  beta", "  gamma"}));
  EXPECT_EQ(selected, "Games");
  EXPECT_EQ(edit.toStdString(), Home() + "Games/Coralbay");
  EXPECT_EQ(drive.toStdString(), home_.path().string());
  EXPECT_TRUE(cdIcon);
  EXPECT_EQ(Installer().installPath, Home() + "Games/Coralbay");  // Cancel
}

TEST_F(BrowseDirectoryDialogTest, DotFoldersAreListedOnlyOnThePathItself) {
  for (const char* folder : {".config", ".local/share/.cache", ".local/share/Games", ".local/.hidden", "Games/.git"}) {
    fs::create_directories(home_.path() / folder);
  }
  // A path through a dot-folder keeps its chain; the listings leave the
  // hidden folders out.
  Installer().installPath = Home() + ".local/share/Coralbay";
  std::vector<std::string> chain;
  std::vector<std::string> home;
  EXPECT_EQ(Run([&](BrowseDirectoryDialog& dialog) {
              auto* view = ControlOf<QTreeWidget>(dialog, 1024);
              chain = Tree(*view);
              QTreeWidgetItem* root = view->topLevelItem(0);
              view->setCurrentItem(root);
              // The signal is emitted by hand in place of a mouse double click. Picking the first
              // level drops the chain below it and lists the home folder afresh.
              emit view->itemDoubleClicked(root, 0);
              home = Tree(*view);
              ControlOf<QPushButton>(dialog, 2)->click();
            }),
            0);
  // .local is shown because it lies on the path; .cache beside Games is left out.
  EXPECT_EQ(chain, (std::vector<std::string>{Home(), " .local", "  share", "   Games"}));
  EXPECT_EQ(home, (std::vector<std::string>{Home(), " cdrom", " Games"}));
}

// A typed relative path is taken below the home folder, never the working
// folder, and OK leaves the absolute path in the field and the state.
TEST_F(BrowseDirectoryDialogTest, OkMakesATypedRelativePathAbsolute) {
  for (const char* typed : {"Games/Coralbay", "./Games/Coralbay", "~/Games/Coralbay", "Games/x/../Coralbay/"}) {
    SCOPED_TRACE(typed);
    // The starting path differs from the expected one, so the result can come from the typed text
    // alone.
    Installer().installPath = Home() + "Games";
    QString shown;
    EXPECT_EQ(Run([&](BrowseDirectoryDialog& dialog) {
                auto* edit = ControlOf<QLineEdit>(dialog, 1013);
                edit->setText(typed);
                ControlOf<QPushButton>(dialog, 1)->click();
                shown = edit->text();
              }),
              0);
    EXPECT_EQ(Installer().installPath, Home() + "Games/Coralbay");
    EXPECT_EQ(shown.toStdString(), Home() + "Games/Coralbay");
  }
}

TEST_F(BrowseDirectoryDialogTest, DoubleClickNarrowsTheTreeAndProposesTheBrandFolder) {
  Installer().installPath = Home() + "Games";
  std::vector<std::string> tree;
  EXPECT_EQ(Run([&](BrowseDirectoryDialog& dialog) {
              auto* view = ControlOf<QTreeWidget>(dialog, 1024);
              QTreeWidgetItem* beta = Find(*view, "beta");
              view->setCurrentItem(beta);
              emit view->itemDoubleClicked(beta, 0);
              tree = Tree(*view);
              ControlOf<QPushButton>(dialog, 1)->click();
            }),
            0);
  // Alpha and gamma, the siblings of beta, are gone, and beta's own sub-folder is listed. OK
  // without typing has taken the proposed text.
  EXPECT_EQ(tree, (std::vector<std::string>{Home(), " Games", "  beta", "   inner"}));
  EXPECT_EQ(Installer().installPath, Home() + "Games/beta/Coralbay");
}

TEST_F(BrowseDirectoryDialogTest, ADriveChangeProposesTheBrandFolderOnThatDrive) {
  const std::string cdrom = (home_.path() / "cdrom").string();
  // The pass without the brand folder must come first, since the folder made in the second one
  // stays on disk.
  for (bool brandFolderExists : {false, true}) {
    if (brandFolderExists) fs::create_directories(home_.path() / "cdrom/Coralbay/sub");
    Installer().installPath = Home() + "Games";
    std::vector<std::string> tree;
    QString edit;
    Run([&](BrowseDirectoryDialog& dialog) {
      auto* drives = ControlOf<QComboBox>(dialog, 1021);
      // setCurrentIndex does not emit activated, as a user's choice would, so the signal is sent
      // by hand.
      drives->setCurrentIndex(1);
      emit drives->activated(1);
      tree = Tree(*ControlOf<QTreeWidget>(dialog, 1024));
      edit = ControlOf<QLineEdit>(dialog, 1013)->text();
      ControlOf<QLineEdit>(dialog, 1013)->clear();  // OK then takes the current folder
      ControlOf<QPushButton>(dialog, 1)->click();
    });
    EXPECT_EQ(edit.toStdString(), cdrom + "/Coralbay");
    // This holds in both passes: currentFolder_ names the brand folder even where it does not
    // exist.
    EXPECT_EQ(Installer().installPath, cdrom + "/Coralbay");
    if (brandFolderExists) {
      EXPECT_EQ(tree, (std::vector<std::string>{cdrom + "/", " Coralbay", "  sub"}));
    } else {
      EXPECT_EQ(tree, (std::vector<std::string>{cdrom + "/", " disc"}));
    }
  }
}

TEST_F(BrowseDirectoryDialogTest, ErrorsOfTheDriveListAndOfAFolderThatWentAway) {
  Installer().installPath = Home() + "Games";
  std::vector<std::string> tree;
  Run(
      [&](BrowseDirectoryDialog& dialog) {
        auto* view = ControlOf<QTreeWidget>(dialog, 1024);
        tree = Tree(*view);
        EXPECT_EQ(ControlOf<QComboBox>(dialog, 1021)->count(), 0);
        fs::remove_all(home_.path() / "Games");
        // Games is still an item but no longer a folder on disk. It is not a drive root, so the
        // plain message appears instead of the retry loop's.
        if (QTreeWidgetItem* games = Find(*view, "Games")) emit view->itemDoubleClicked(games, 0);
        ControlOf<QPushButton>(dialog, 2)->click();
      },
      /*drivesFail=*/true);
  EXPECT_EQ(watcher_.messages, (std::vector<ShownMessage>{{"Error", "GetLastError - GetLogicalDriveStrings failed"},
                                                         {"Error", "Could not find directory."}}));
  // Without drives the home folder stands in for the path's drive.
  EXPECT_EQ(tree, (std::vector<std::string>{Home(), " cdrom", " Games"}));
  EXPECT_EQ(Installer().installPath, Home() + "Games");
}

TEST_F(BrowseDirectoryDialogTest, AnUnreadableDriveAsksToRetryUntilCancel) {
  const std::string cdrom = (home_.path() / "cdrom").string();
  Installer().installPath = cdrom + "/Coralbay";
  // The answers are used in the order they are queued: Retry brings a second listing, which fails
  // as well, and Cancel ends the loop. That makes two equal messages.
  watcher_.Answer(QMessageBox::Retry);
  watcher_.Answer(QMessageBox::Cancel);
  Run([&](BrowseDirectoryDialog& dialog) {
    auto* view = ControlOf<QTreeWidget>(dialog, 1024);
    fs::remove_all(cdrom);  // the disc is taken out
    // The install path is below the disc, so the disc is the tree's first level and its path
    // matches a drive root.
    emit view->itemDoubleClicked(view->topLevelItem(0), 0);
    ControlOf<QPushButton>(dialog, 2)->click();
  });
  const ShownMessage unreadable{"Error Reading Drive " + cdrom, "Cannot read from drive " + cdrom};
  EXPECT_EQ(watcher_.messages, (std::vector<ShownMessage>{unreadable, unreadable}));
  EXPECT_EQ(watcher_.icons, (std::vector<std::string>{"none", "none"}));
}

}  // namespace
}  // namespace install
