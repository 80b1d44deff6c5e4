#include "install/shell/Shortcuts.h"

#include "install/state/InstallerState.h"
#include "install/shell/Registration.h"
#include "install/shell/SetupTestSupport.h"
#include "install/shell/ShellFolders.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

// A finished install of brand "Coralbay" in <home>/Coralbay/ with its icon,
// and a desktop folder.
class ShortcutsTest : public ::testing::Test {
 protected:
  ShortcutsTest() {
    InstallerState& state = Installer();
    state = InstallerState{};
    state.brandName = "Coralbay";
    state.defaultDirectoryName = "Coralbay";
    state.menuName = "Coralbay";
    state.installPath = (home_.path() / "Coralbay/").string();
    home_.folder().Write("Coralbay/casino.ico", "icon");
    fs::create_directories(home_.path() / "Desktop");
  }

  fs::path DesktopLink() const { return home_.path() / "Desktop/Coralbay.desktop"; }
  fs::path MenuFolderPath(const char* name) const { return home_.applications() / name; }

  TemporaryHome home_;
  ModalWatcher watcher_;
};

TEST_F(ShortcutsTest, BothOptionsMakeTheIconCopyTheLinksAndTheMenuFolder) {
  CreateShortcuts();
  const fs::path menu = MenuFolderPath("Coralbay");
  EXPECT_EQ(TestFolder::Read(home_.path() / "Coralbay/Coralbay.ico"), "icon");
  for (const fs::path& link : {DesktopLink(), menu / "Coralbay.desktop", menu / "Uninstall Coralbay.desktop"}) {
    ASSERT_TRUE(fs::exists(link)) << link;
    EXPECT_EQ(DesktopFileComplaints(link), "") << link;
  }
  const std::string program = home_.path().string() + "/Coralbay/";
  EXPECT_NE(TestFolder::Read(DesktopLink()).find("Exec=\"" + program + "casino.exe\"\n"), std::string::npos);
  EXPECT_NE(TestFolder::Read(menu / "Uninstall Coralbay.desktop").find("Exec=\"" + program + "Install.exe\" \"-u\"\n"),
            std::string::npos);
  EXPECT_NE(TestFolder::Read(menu / "Coralbay.desktop").find("Icon=" + program + "Coralbay.ico\n"), std::string::npos);
  EXPECT_EQ(Installer().shortcutDirCreated, 1);
  EXPECT_EQ(Installer().startMenuFolderMadeThisRun, 1);
  EXPECT_TRUE(watcher_.messages.empty());
}

TEST_F(ShortcutsTest, NeitherOptionMakesNothing) {
  Installer().createDesktopShortcut = 0;
  Installer().createStartMenuShortcut = 0;
  CreateShortcuts();
  EXPECT_FALSE(fs::exists(home_.path() / "Coralbay/Coralbay.ico"));
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_FALSE(fs::exists(MenuFolderPath("Coralbay")));
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
}

TEST_F(ShortcutsTest, AnExistingMenuFolderIsUsedButNotCountedAsCreated) {
  fs::create_directories(MenuFolderPath("Games"));
  Installer().menuName = "Games";
  Installer().createDesktopShortcut = 0;
  CreateShortcuts();
  EXPECT_TRUE(fs::exists(MenuFolderPath("Games") / "Coralbay.desktop"));
  EXPECT_TRUE(fs::exists(MenuFolderPath("Games") / "Uninstall Coralbay.desktop"));
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
}

TEST_F(ShortcutsTest, AMissingDesktopFolderSkipsTheDesktopLinkSilently) {
  fs::remove(home_.path() / "Desktop");
  CreateShortcuts();
  EXPECT_FALSE(fs::exists(DesktopLink()));
  EXPECT_TRUE(fs::exists(MenuFolderPath("Coralbay") / "Coralbay.desktop"));
  EXPECT_TRUE(watcher_.messages.empty());
}

TEST_F(ShortcutsTest, MenuNameWithBackslashCreatesOnlyItsLastLevel) {
  Installer().menuName = "Tidewell\\Coralbay";
  CreateShortcuts();
  EXPECT_FALSE(fs::exists(MenuFolderPath("Tidewell")));
  const std::vector<ShownMessage> failed = {{"Error", "Could not create Start Menu shortcut.\nInstall will continue."}};
  EXPECT_EQ(watcher_.messages, failed);
  EXPECT_EQ(Installer().shortcutDirCreated, 0);
  EXPECT_TRUE(fs::exists(DesktopLink()));  // the install goes on

  fs::create_directories(MenuFolderPath("Tidewell"));
  CreateShortcuts();
  EXPECT_TRUE(fs::exists(MenuFolderPath("Tidewell") / "Coralbay" / "Uninstall Coralbay.desktop"));
  EXPECT_EQ(Installer().shortcutDirCreated, 1);
  EXPECT_EQ(watcher_.messages.size(), 1u);
}

TEST_F(ShortcutsTest, MenuNamesLeavingTheMenuCountAsAFailedFolder) {
  for (const char* name : {"..\\..\\Escaped", "/tmp/Coralbay-menu", "C:\\Menu"}) {
    Installer().menuName = name;
    CreateShortcuts();
  }
  EXPECT_EQ(watcher_.messages.size(), 3u);
  EXPECT_EQ(watcher_.icons, (std::vector<std::string>{"error", "error", "error"}));
  EXPECT_FALSE(fs::exists(home_.path() / ".local/Escaped"));
  EXPECT_FALSE(fs::exists("/tmp/Coralbay-menu"));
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
    fs::remove_all(install);
    home_.folder().Write("Coralbay/casino.ico", "icon");
    fs::remove(install / c.name);
    fs::create_symlink(victim, install / c.name);
    const fs::path installer = home_.folder().Write("dist/install", "installer program");

    CreateShortcuts();
    RegisterInstallation(0, installer);

    EXPECT_EQ(TestFolder::Read(victim), "outside bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    if (c.iconCopied) {
      EXPECT_EQ(TestFolder::Read(install / "Coralbay.ico"), "icon");
    } else {
      EXPECT_FALSE(fs::exists(install / "Coralbay.ico"));
    }
    EXPECT_EQ(TestFolder::Read(install / "Install.exe"), "installer program");
    EXPECT_FALSE(fs::is_symlink(install / "Install.exe"));
  }
}

}  // namespace
}  // namespace install
