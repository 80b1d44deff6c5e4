/*
 * Drives the customize dialog through its real widgets and checks what it shows, which messages
 * appear and what reaches the installer state. The fixture prepares a state in a temporary home
 * folder, and its Run opens the dialog and hands the shown window to a lambda that plays the user.
 * Answers to message boxes are queued in the watcher beforehand, because Run returns only when the
 * dialog has ended. For the same reason each lambda has to finish with a successful OK, a Cancel
 * or a reject.
 */
#include "install/ui/CustomizeDialog.h"

#include "install/ui/SetupDialogTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "install/state/InstallPath.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

class CustomizeDialogTest : public ::testing::Test {
 protected:
  CustomizeDialogTest() {
    // The tests build on this state: the path is Coralbay in the home folder, the menu name is
    // Coralbay and both shortcut options are on.
    FirstInstallState(home_);
    // A folder that exists, so OK on it passes without the question about creating it.
    fs::create_directories(home_.path() / "Games");
  }

  // Runs the dialog over no owner; `user` acts on its window once shown.
  int Run(std::function<void(QDialog&)> user, std::uint64_t freeBytes = 6ull << 30) {
    // The probe ignores the path. The default of 6 << 30 is 6442450944 bytes, too many for 32
    // bits, and is shown as 6144 MB.
    CustomizeDialog dialog(nullptr, [freeBytes](const fs::path&) { return std::optional(freeBytes); });
    // Set up before Run, which blocks. The window is null until Run builds it, so it is
    // dereferenced only inside the lambda.
    WhenShown(dialog, [&] { user(*dialog.window()); });
    return dialog.Run();
  }

  // Keeps the order of watcher_.messages, so an index means the same message in both.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const ShownMessage& message : watcher_.messages) texts.push_back(message.text);
    return texts;
  }

  TemporaryHome home_;
  ModalWatcher watcher_;
};

TEST_F(CustomizeDialogTest, ShowsPathFiguresOptionsAndTheExistingMenuFolders) {
  // The submenus installs made (by their .directory files), not another
  // program's, nor a plain folder of entries.
  home_.folder().Write(".local/share/desktop-directories/tidewell-games.directory",
                       "[Desktop Entry]\nType=Directory\nName=Games\n");
  home_.folder().Write(".local/share/desktop-directories/tidewell-office.directory",
                       "[Desktop Entry]\nType=Directory\nName=Office\n");
  home_.folder().Write(".local/share/desktop-directories/other-tools.directory",
                       "[Desktop Entry]\nType=Directory\nName=Tools\n");
  fs::create_directories(home_.applications() / "Folder");
  home_.folder().Write(".local/share/applications/editor.desktop", "");
  // Has to come before Run, since the dialog copies the options when it is constructed.
  Installer().createDesktopShortcut = 0;
  QString directory, required, free, menuText;
  QStringList menus;
  // Each flag starts as the opposite of what is expected, so the checks fail if the lambda never
  // runs.
  bool desktop = true, startMenu = false, menuEnabled = false, menuEnabledAfterToggle = true;
  Run([&](QDialog& window) {
    directory = ControlOf<QLineEdit>(window, 1010)->text();
    required = ControlOf<QLabel>(window, 1013)->text();
    free = ControlOf<QLabel>(window, 1012)->text();
    desktop = ControlOf<QCheckBox>(window, 1048)->isChecked();
    startMenu = ControlOf<QCheckBox>(window, 1049)->isChecked();
    auto* menu = ControlOf<QComboBox>(window, 1042);
    menuText = menu->currentText();
    for (int i = 0; i < menu->count(); ++i) menus << menu->itemText(i);
    menuEnabled = menu->isEnabled();
    // Turns the Start-menu option off; the toggled handler should disable the menu list at once.
    ControlOf<QCheckBox>(window, 1049)->click();
    menuEnabledAfterToggle = menu->isEnabled();
    // Takes the same way as Escape: reject calls OnCancel, which ends the dialog.
    window.reject();
  });
  EXPECT_EQ(directory.toStdString(), (home_.path() / "Coralbay").string());
  EXPECT_EQ(required, "11.1");
  EXPECT_EQ(free, "6144");  // more than 4 GB, in full
  EXPECT_FALSE(desktop);
  EXPECT_TRUE(startMenu);
  EXPECT_EQ(menuText, "Coralbay");
  // Sorted so that the test does not depend on the order in which the submenus are found.
  menus.sort();
  EXPECT_EQ(menus, QStringList({"Games", "Office"}));
  EXPECT_TRUE(menuEnabled);
  EXPECT_FALSE(menuEnabledAfterToggle);
  EXPECT_EQ(Installer().createStartMenuShortcut, 1);  // Cancel writes nothing back
}

TEST_F(CustomizeDialogTest, OkChecksDirectoryMenuNameAndAMissingFolder) {
  const std::string missing = (home_.path() / "New/Coralbay").string();
  // Each try leaves the dialog open; the last answer accepts.
  watcher_.Answer(QMessageBox::Ok);
  watcher_.Answer(QMessageBox::Ok);
  watcher_.Answer(QMessageBox::Ok);
  watcher_.Answer(QMessageBox::Ok);
  // The four answers above close the error messages; this one declines to create the folder and
  // the next one agrees.
  watcher_.Answer(QMessageBox::No);
  watcher_.Answer(QMessageBox::Yes);
  std::vector<bool> open;
  EXPECT_EQ(Run([&](QDialog& window) {
              auto* directory = ControlOf<QLineEdit>(window, 1010);
              auto* menu = ControlOf<QComboBox>(window, 1042);
              auto* ok = ControlOf<QPushButton>(window, 1);
              directory->setText("");
              ok->click();
              open.push_back(window.isVisible());
              // An existing folder, so that only the menu name can be at fault in this try and the
              // next.
              directory->setText(QString::fromStdString((home_.path() / "Games").string()));
              menu->setEditText("");
              ok->click();
              open.push_back(window.isVisible());
              menu->setEditText("Games/Cards");
              ok->click();
              open.push_back(window.isVisible());
              // One byte longer than the system takes a path.
              std::string tooLong = home_.path().string();
              while (tooLong.size() <= kMaxInstallPathLength) tooLong += "/" + std::string(200, 'd');
              directory->setText(QString::fromStdString(tooLong));
              // A valid name again, so that the path is the only thing left to refuse.
              menu->setEditText("Coralbay");
              ok->click();
              open.push_back(window.isVisible());
              directory->setText(QString::fromStdString(missing));
              // Only "/" is refused in a menu name; the single backslash this literal stands for
              // is kept as typed.
              menu->setEditText("Tidewell\\Coralbay");
              // The desktop option was on, so this click turns it off and OK must store 0.
              ControlOf<QCheckBox>(window, 1048)->click();
              ok->click();  // No
              open.push_back(window.isVisible());
              // After the No both fields still hold their texts, so a second click asks the same
              // question again.
              ok->click();  // Yes
            }),
            0);
  // Five tries were recorded; the sixth click, answered with Yes, ends the dialog and is not among
  // them.
  EXPECT_EQ(open, (std::vector<bool>{true, true, true, true, true}));
  // Stops the test here if a message is missing, before the lines below index into the list.
  ASSERT_EQ(Texts().size(), 6u);
  EXPECT_EQ(Texts()[2], "The menu name Games/Cards contains a \"/\".\nA menu folder has one level: please choose a name "
                        "without \"/\".");
  EXPECT_TRUE(Texts()[3].starts_with("The install directory is too long: ")) << Texts()[3];
  // Entries 2 and 3 are compared with themselves, as their wording is checked above; this fixes
  // the other texts and the order.
  EXPECT_EQ(Texts(), (std::vector<std::string>{
                         "You must enter an install directory.",
                         "You must enter a menu name to create a shortcut in the applications menu",
                         Texts()[2], Texts()[3],
                         "Directory " + missing + " does not exist. Would you like to create it?",
                         "Directory " + missing + " does not exist. Would you like to create it?",
                     }));
  EXPECT_EQ(watcher_.messages[0].caption, "Error");
  EXPECT_EQ(watcher_.messages[1].caption, "Error");
  EXPECT_EQ(watcher_.messages[2].caption, "Error");
  EXPECT_EQ(watcher_.messages[4].caption, "Create Directory");
  EXPECT_EQ(watcher_.icons,
            (std::vector<std::string>{"warning", "warning", "warning", "warning", "question", "question"}));
  EXPECT_EQ(Installer().installPath, missing);
  EXPECT_FALSE(fs::exists(missing));  // the welcome dialog creates it
  EXPECT_EQ(Installer().menuName, "Tidewell\\Coralbay");
  EXPECT_EQ(Installer().createDesktopShortcut, 0);
  EXPECT_EQ(Installer().createStartMenuShortcut, 1);
}

// Whatever is typed, OK leaves an absolute path below the home folder (never
// the working folder) in the state and in the field; what cannot become one
// is refused with a message and the dialog stays open.
TEST_F(CustomizeDialogTest, OkMakesTheTypedPathAbsolute) {
  TestFolder working;
  // The working folder gets a Games folder too, so a path wrongly resolved there would exist and
  // differ from the expected one.
  fs::create_directories(working.path() / "Games");
  InWorkingFolder in(working.path());
  const std::string home = home_.path().string();
  const struct {
    std::string typed;
    std::string expected;  // empty: refused
  } cases[] = {
      {"Games", home + "/Games"},
      {"./Games", home + "/Games"},
      {"~/Games", home + "/Games"},
      {"~", home},
      {"Games/../Games/./", home + "/Games"},
      {home + "/Games/x/../y", home + "/Games/y"},
      {home + "/./Games/", home + "/Games"},
      {"", ""},
      {std::string(kPathBuffer, 'n'), ""},  // too long once below the home folder
      {"/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // No case expects this value, so finding it afterwards shows that a refused path never reached
    // the state.
    Installer().installPath = "/before";
    // The cases share one fixture, and the count below must cover this case alone.
    watcher_.messages.clear();
    // Among the accepted paths only Games/y is missing, so only that case is asked about creating
    // a folder and needs an answer.
    if (!c.expected.empty() && !fs::exists(c.expected)) watcher_.Answer(QMessageBox::Yes);
    QString shown;
    bool stayedOpen = false;
    Run([&](QDialog& window) {
      auto* directory = ControlOf<QLineEdit>(window, 1010);
      directory->setText(QString::fromStdString(c.typed));
      ControlOf<QPushButton>(window, 1)->click();
      // A successful OK only hides the window; it is destroyed after this lambda returns, so the
      // field can still be read.
      shown = directory->text();
      stayedOpen = window.isVisible();
      // A refused path leaves the dialog waiting, and Run would not return without this.
      if (stayedOpen) ControlOf<QPushButton>(window, 2)->click();
    });
    if (c.expected.empty()) {
      EXPECT_TRUE(stayedOpen);
      EXPECT_EQ(Installer().installPath, "/before");
      ASSERT_EQ(watcher_.messages.size(), 1u);
      EXPECT_EQ(watcher_.messages[0].caption, "Error");
    } else {
      EXPECT_EQ(Installer().installPath, c.expected);
      EXPECT_EQ(shown.toStdString(), c.expected);
    }
  }
  EXPECT_FALSE(fs::exists(working.path() / "y"));
}

TEST_F(CustomizeDialogTest, StartMenuOffKeepsTheMenuNameAndNeedsNone) {
  EXPECT_EQ(Run([&](QDialog& window) {
              // Switches the option off, so the empty menu name set next must pass the checks.
              ControlOf<QCheckBox>(window, 1049)->click();
              ControlOf<QComboBox>(window, 1042)->setEditText("");
              ControlOf<QLineEdit>(window, 1010)->setText(QString::fromStdString((home_.path() / "Games").string()));
              ControlOf<QPushButton>(window, 1)->click();
            }),
            0);
  EXPECT_TRUE(watcher_.messages.empty());
  EXPECT_EQ(Installer().createStartMenuShortcut, 0);
  // The emptied edit line must not replace the stored name.
  EXPECT_EQ(Installer().menuName, "Coralbay");
}

TEST_F(CustomizeDialogTest, CancelAfterBrowseRestoresThePath) {
  const std::string before = Installer().installPath;
  const std::string browsed = (home_.path() / "Games/Coralbay").string();
  // Registered before the click on "Browse...", because that click returns only after the browse
  // dialog has ended. The caption includes its trailing blank.
  watcher_.OnDialog("Select Install Directory ", [&](QDialog& browse) {
    // Control numbers belong to one dialog: 1013 is an edit line here but the required-space label
    // in the customize dialog.
    ControlOf<QLineEdit>(browse, 1013)->setText(QString::fromStdString(browsed));
    ControlOf<QPushButton>(browse, 1)->click();
  });
  QString shownAfterBrowse;
  EXPECT_EQ(Run([&](QDialog& window) {
              ControlOf<QPushButton>(window, 1011)->click();
              // Shows that the browsed path did arrive; otherwise the restored path at the end
              // would prove nothing.
              shownAfterBrowse = ControlOf<QLineEdit>(window, 1010)->text();
              ControlOf<QPushButton>(window, 2)->click();
            }),
            0);
  EXPECT_EQ(shownAfterBrowse.toStdString(), browsed);
  EXPECT_EQ(Installer().installPath, before);
}

}  // namespace
}  // namespace install
