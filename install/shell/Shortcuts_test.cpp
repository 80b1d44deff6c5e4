/*
 * Runs the shortcut code against a temporary home and checks the files it leaves, the message
 * boxes it shows and the flags it sets in the installer state. The fixture lays out a small
 * install folder and a desktop folder. Each test then changes the shared Installer() state or the
 * disk, calls CreateShortcuts and reads the results back. Because that state outlives a call,
 * tests that call it twice clear the flags of the first run where the second depends on them. The
 * last test also runs RegisterInstallation, which writes into the same install folder.
 */
#include "install/shell/Shortcuts.h"

#include "install/state/InstallerState.h"
#include "install/shell/Registration.h"
#include "install/shell/SetupTestSupport.h"
#include "install/shell/DesktopMenu.h"
#include "install/shell/ShellFolders.h"

#include <QColor>
#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

// A finished install of brand "Coralbay" in <home>/Coralbay/ with its icon,
// and a desktop folder.
class ShortcutsTest : public ::testing::Test {
 protected:
  // The two shortcut options are left at the defaults of InstallerState, which the tests rely on
  // being on. The install path keeps its trailing slash because file names are joined to it as
  // plain text.
  ShortcutsTest() {
    InstallerState& state = Installer();
    // Installer() hands out one object for the whole process, so without this reset the flags and
    // names of an earlier test would leak into the next.
    state = InstallerState{};
    state.brandName = "Coralbay";
    state.defaultDirectoryName = "Coralbay";
    state.menuName = "Coralbay";
    state.installPath = (home_.path() / "Coralbay/").string();
    home_.folder().Write("Coralbay/casino.ico", "icon");
    fs::create_directories(home_.path() / "Desktop");
  }

  fs::path DesktopLink() const { return home_.path() / "Desktop/Coralbay.desktop"; }
  fs::path Entry(const char* id) const { return home_.applications() / id; }
  fs::path Submenu(const char* id) const { return home_.path() / ".local/share/desktop-directories" / id; }
  fs::path Merge(const char* id) const { return home_.path() / ".config/menus/applications-merged" / id; }
  fs::path Icon() const { return home_.path() / ".local/share/icons/hicolor/48x48/apps/tidewell-coralbay.png"; }

  TemporaryHome home_;
  ModalWatcher watcher_;
};

// The brand, the menu name and the default directory name are all "Coralbay" here, so this test
// cannot tell which of them a file name came from; the test with the "Games" menu separates brand
// and menu name.
TEST_F(ShortcutsTest, BothOptionsMakeTheIconCopyTheLinksAndTheSubmenu) {
  CreateShortcuts();
  EXPECT_EQ(TestFolder::Read(home_.path() / "Coralbay/Coralbay.ico"), "icon");
  const fs::path client = Entry("tidewell-coralbay.desktop");
  const fs::path uninstall = Entry("tidewell-uninstall-coralbay.desktop");
  for (const fs::path& link : {DesktopLink(), client, uninstall, Submenu("tidewell-coralbay.directory")}) {
    ASSERT_TRUE(fs::exists(link)) << link;
    EXPECT_EQ(DesktopFileComplaints(link), "") << link;
  }
  const std::string program = home_.path().string() + "/Coralbay/";
  EXPECT_NE(TestFolder::Read(DesktopLink()).find("Exec=\"" + program + "casino.exe\"\n"), std::string::npos);
  EXPECT_NE(TestFolder::Read(uninstall).find("Name=Uninstall Coralbay\n"), std::string::npos);
  EXPECT_NE(TestFolder::Read(uninstall).find("Exec=\"" + program + "Install.exe\" \"-u\"\n"), std::string::npos);
  for (const fs::path& link : {DesktopLink(), client, uninstall}) {
    // casino.ico here is no picture: the theme gets the installer's icon.
    EXPECT_NE(TestFolder::Read(link).find("Icon=tidewell-coralbay\n"), std::string::npos) << link;
    EXPECT_NE(TestFolder::Read(link).find("Categories=Game;\n"), std::string::npos) << link;
  }
  EXPECT_TRUE(fs::exists(Icon()));
  // The merge file makes the menu name a submenu holding both entries.
  const std::string merge = TestFolder::Read(Merge("user-tidewell-coralbay.menu"));
  EXPECT_NE(merge.find("<Directory>tidewell-coralbay.directory</Directory>"), std::string::npos) << merge;
  EXPECT_NE(merge.find("<Filename>tidewell-coralbay.desktop</Filename>"), std::string::npos) << merge;
  EXPECT_NE(merge.find("<Filename>tidewell-uninstall-coralbay.desktop</Filename>"), std::string::npos) << merge;
  EXPECT_NE(TestFolder::Read(Submenu("tidewell-coralbay.directory")).find("Name=Coralbay\n"), std::string::npos);
  // The home starts without this submenu, so the run counts as having created it and sets both
  // flags.
  EXPECT_EQ(Installer().shortcutDirCreated, 1);
  EXPECT_EQ(Installer().startMenuFolderMadeThisRun, 1);
  EXPECT_TRUE(watcher_.messages.empty());
}

// A real 32x32 ICO replaces the fixture's text bytes. It has to come out as a 48x48 picture, so
// the centre pixel at (24, 24) shows that the blue survived the scaling and that the installer's
// icon was not used instead.
TEST_F(ShortcutsTest, TheClientsOwnIconGoesIntoTheTheme) {
  QImage picture(32, 32, QImage::Format_ARGB32);
  picture.fill(QColor(0, 0, 255));
  ASSERT_TRUE(picture.save(QString::fromStdString((home_.path() / "Coralbay/casino.ico").string()), "ICO"));
  CreateShortcuts();
  const QImage installed(QString::fromStdString(Icon().string()));
  ASSERT_FALSE(installed.isNull());
  EXPECT_EQ(installed.size(), QSize(48, 48));
  EXPECT_EQ(installed.pixelColor(24, 24), QColor(0, 0, 255));
}

// With both options off CreateShortcutsIn returns before its first write, so even the icon copy in
// the install folder must be missing.
TEST_F(ShortcutsTest, NeitherOptionMakesNothing) {
  Installer().createDesktopShortcut = 0;
  Installer().createStartMenuShortcut = 0;
  CreateShortcuts();
  EXPECT_FALSE(fs::exists(home_.path() / "Coralbay/Coralbay.ico"));
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_FALSE(fs::exists(Entry("tidewell-coralbay.desktop")));
  EXPECT_FALSE(fs::exists(Icon()));
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
}

// Two brands share the menu "Games". Seabird's run creates the submenu; clearing both flags then
// makes the Coralbay run look like a later, separate install that finds the submenu already there,
// so shortcutDirCreated has to stay 0.
TEST_F(ShortcutsTest, AnExistingSubmenuIsJoinedButNotCountedAsCreated) {
  Installer().menuName = "Games";
  Installer().brandName = "Seabird";
  CreateShortcuts();
  ASSERT_EQ(Installer().shortcutDirCreated, 1);
  Installer().brandName = "Coralbay";
  Installer().shortcutDirCreated = 0;
  Installer().startMenuFolderMadeThisRun = 0;
  // Seabird's desktop link has its own file name, so the later check for Coralbay.desktop sees
  // only what this second run did.
  Installer().createDesktopShortcut = 0;
  CreateShortcuts();
  EXPECT_TRUE(fs::exists(Entry("tidewell-coralbay.desktop")));
  EXPECT_TRUE(fs::exists(Entry("tidewell-uninstall-coralbay.desktop")));
  const std::string merge = TestFolder::Read(Merge("user-tidewell-games.menu"));
  EXPECT_NE(merge.find("<Filename>tidewell-seabird.desktop</Filename>"), std::string::npos) << merge;
  EXPECT_NE(merge.find("<Filename>tidewell-coralbay.desktop</Filename>"), std::string::npos) << merge;
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
}

TEST_F(ShortcutsTest, AMissingDesktopFolderSkipsTheDesktopLinkSilently) {
  // This works because the folder is still empty; fs::remove throws on a directory with contents.
  fs::remove(home_.path() / "Desktop");
  CreateShortcuts();
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_TRUE(fs::exists(Entry("tidewell-coralbay.desktop")));
  EXPECT_TRUE(watcher_.messages.empty());
}

// A backslash is a character of the name like any other; a '/' cannot
// name a submenu of one level, and nor can a tool that fails: the error box
// says why on its own line, and the install goes on.
TEST_F(ShortcutsTest, AMenuThatCannotBeMadeIsReportedWithTheReason) {
  Installer().menuName = "Tidewell\\Coralbay";
  CreateShortcuts();
  EXPECT_TRUE(watcher_.messages.empty());
  // The menu name holds one backslash, and the desktop file format escapes it as two, which the
  // C++ literal spells as four.
  EXPECT_EQ(TestFolder::Read(Submenu(MenuFilesFor("Coralbay", "Tidewell\\Coralbay").directory.c_str()))
                .find("Name=Tidewell\\\\Coralbay\n") != std::string::npos,
            true);

  // The link from the first call has to go, or finding it at the end would not prove that the
  // refused menu left the desktop link to be made.
  fs::remove(DesktopLink());
  // The first call set this flag, and while it is set CreateShortcutsIn returns without showing
  // the error box.
  Installer() .startMenuFolderMadeThisRun = 0;
  Installer().shortcutDirCreated = 0;
  Installer().menuName = "Games/Cards";
  CreateShortcuts();
  ASSERT_EQ(watcher_.messages.size(), 1u);
  EXPECT_EQ(watcher_.messages[0].caption, "Error");
  // The code writes "\r\n", but the watcher reports plain "\n". Only the start is compared, since
  // the wording of the refusal comes from MenuNameError.
  EXPECT_TRUE(watcher_.messages[0].text.starts_with("Could not create menu shortcut.\nInstall will continue.\n"))
      << watcher_.messages[0].text;
  EXPECT_EQ(watcher_.icons, std::vector<std::string>{"error"});
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
  EXPECT_TRUE(fs::exists(DesktopLink()));  // the install goes on

  const char* path = std::getenv("PATH");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = path ? path : "";
  TestFolder empty;
  ::setenv("PATH", empty.path().c_str(), 1);  // no xdg-desktop-menu to be found
  Installer().menuName = "Games";
  CreateShortcuts();
  ::setenv("PATH", saved.c_str(), 1);
  // This fatal check comes after PATH is restored, so a failure here cannot leave later tests
  // without their tools. The refused run set no flag, so the box appears again without another
  // reset.
  ASSERT_EQ(watcher_.messages.size(), 2u);
  EXPECT_EQ(watcher_.messages[1].text,
            "Could not create menu shortcut.\nInstall will continue.\nxdg-desktop-menu could not be started");
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
}

// Links planted at every name the shortcuts and the registration write below
// the install folder: the icon copy, the client's icon it is copied from,
// and the installer's own copy. The files outside stay as they were; the
// icon is never copied from outside.
TEST_F(ShortcutsTest, LinksInTheInstallFolderAreNeverWrittenOrReadThrough) {
  struct Case {
    const char* name;           // below the install folder
    bool iconCopied;            // the icon copy is made from the real icon
  };
  const Case cases[] = {
      {"Coralbay.ico", true},
      {"casino.ico", false},
      {"Install.exe", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder outside;
    const fs::path victim = outside.Write("victim", "outside bytes");
    const fs::path install = home_.path() / "Coralbay";
    // Each case starts from a fresh folder. remove_all deletes a link left by the previous case
    // without touching its target.
    fs::remove_all(install);
    home_.folder().Write("Coralbay/casino.ico", "icon");
    // create_symlink fails on a name that exists, which matters for casino.ico, just written
    // above; for the other two names there is nothing to remove and the call does nothing.
    fs::remove(install / c.name);
    fs::create_symlink(victim, install / c.name);
    const fs::path installer = home_.folder().Write("dist/install", "installer program");

    CreateShortcuts();
    RegisterInstallation(0, installer);

    EXPECT_EQ(TestFolder::Read(victim), "outside bytes");
    // Exactly one entry, the victim itself, means that no new or temporary file was put beside the
    // link's target.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    if (c.iconCopied) {
      EXPECT_EQ(TestFolder::Read(install / "Coralbay.ico"), "icon");
    } else {
      // With casino.ico itself a link, the source is not opened, so no copy may appear; a copy
      // holding "outside bytes" would mean the link was followed.
      EXPECT_FALSE(fs::exists(install / "Coralbay.ico"));
    }
    EXPECT_EQ(TestFolder::Read(install / "Install.exe"), "installer program");
    // Reading the file follows links, so matching bytes alone would not show that the planted link
    // was replaced by a regular file.
    EXPECT_FALSE(fs::is_symlink(install / "Install.exe"));
  }
}

}  // namespace
}  // namespace install
