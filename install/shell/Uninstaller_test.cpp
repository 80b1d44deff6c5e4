#include "install/shell/Uninstaller.h"

#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/Registry.h"
#include "install/shell/Registration.h"
#include "install/shell/SetupTestSupport.h"
#include "install/shell/Shortcuts.h"

#include "install/packages/FileHandle.h"
#include "install/packages/Package.h"
#include "install/packages/PackageFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

namespace install {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSure = "Are you sure you want to uninstall Coralbay?";
constexpr const char* kCompleted = "Uninstall completed.";
constexpr const char* kAborted = "Could not find installation path.  Uninstall aborted.";

// An install of brand "Coralbay" in <home>/Coralbay/, registered with its
// shortcuts the way a finished install leaves it.
class UninstallerTest : public ::testing::Test {
 protected:
  UninstallerTest() {
    InstallerState& state = Installer();
    state = InstallerState{};
    state.brandName = "Coralbay";
    state.defaultDirectoryName = "Coralbay";
    state.menuName = "Coralbay";
    state.installPath = installPath_.string();
    home_.folder().Write("Coralbay/casino.exe", "client");
    home_.folder().Write("Coralbay/casino.ico", "icon");
    installer_ = home_.folder().Write("dist/install", "installer program");
    fs::create_directories(home_.path() / "Desktop");
  }

  // Makes the shortcuts, registers a finished install and forgets the
  // state, as a later "install -u" starts with only the brand strings.
  void Install() {
    Installer().installPath = installPath_.string();
    CreateShortcuts();
    RegisterInstallation(1, installer_);
    InstallerState fresh;
    fresh.brandName = "Coralbay";
    fresh.defaultDirectoryName = "Coralbay";
    fresh.menuName = "Coralbay";
    Installer() = fresh;
  }

  // Sets one recorded byte of the settings key.
  void Record(const char* name, std::uint8_t value) {
    Registry registry;
    ASSERT_TRUE(registry.SetBinary(SettingsKey("Coralbay"), name, {value}));
    ASSERT_TRUE(registry.Flush());
  }
  void RecordText(const char* name, const std::string& value) {
    Registry registry;
    ASSERT_TRUE(registry.SetString(SettingsKey("Coralbay"), name, value));
    ASSERT_TRUE(registry.Flush());
  }

  static bool SettingsGone() {
    Registry registry;
    return !registry.KeyExists(SettingsKey("Coralbay")) && !registry.KeyExists(UninstallKey("Coralbay")) &&
           !registry.KeyExists(kCompanyKey);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const ShownMessage& message : watcher_.messages) texts.push_back(message.text);
    return texts;
  }

  TemporaryHome home_;
  const fs::path installPath_ = home_.path() / "Coralbay/";
  // The client's menu entry, its submenu and the theme icon.
  const fs::path menu_ = home_.applications() / "tidewell-coralbay.desktop";
  const fs::path submenu_ = home_.path() / ".local/share/desktop-directories/tidewell-coralbay.directory";
  const fs::path icon_ = home_.path() / ".local/share/icons/hicolor/48x48/apps/tidewell-coralbay.png";
  const fs::path desktopLink_ = home_.path() / "Desktop/Coralbay.desktop";
  fs::path installer_;
  ModalWatcher watcher_;
};

TEST_F(UninstallerTest, RegistrationWritesSettingsInstallerCopyAndUninstallEntry) {
  Installer().installDirCreated = 1;
  RegisterInstallation(0, installer_);
  EXPECT_EQ(TestFolder::Read(installPath_ / "Install.exe"), "installer program");
  EXPECT_EQ(fs::status(installPath_ / "Install.exe").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  Registry registry;
  EXPECT_EQ(registry.GetString(UninstallKey("Coralbay"), "DisplayName"), "Coralbay");
  EXPECT_EQ(registry.GetString(UninstallKey("Coralbay"), "UninstallString"), installPath_.string() + "Install.exe -u");
  InstallerState read;
  read.brandName = "Coralbay";
  std::uint8_t installed = 9;
  ASSERT_TRUE(ReadSettings(read, installed));
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(read.installPath, installPath_.string());
  EXPECT_EQ(read.installDirCreated, 1);
}

// The menu entries go through the tool whichever flags were recorded; only
// an install folder the installer did not make is reported as staying.
TEST_F(UninstallerTest, OnlyWhatReallyStaysIsReported) {
  const struct {
    std::uint8_t installDirCreated;
    std::uint8_t shortcutDirCreated;
    const char* stays;  // the message, or none
  } cases[] = {
      {1, 1, nullptr},
      {0, 1, "Could not delete the install directory.\nThese files will have to be deleted manually."},
      {0, 0, "Could not delete the install directory.\nThese files will have to be deleted manually."},
      {1, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.installDirCreated) + std::to_string(c.shortcutDirCreated));
    watcher_.messages.clear();
    watcher_.icons.clear();
    home_.folder().Write("Coralbay/casino.exe", "client");
    Install();
    Record("InstallDirCreated", c.installDirCreated);
    Record("ShortcutDirCreated", c.shortcutDirCreated);
    ASSERT_TRUE(fs::exists(desktopLink_));
    ASSERT_TRUE(fs::exists(menu_));
    ASSERT_TRUE(fs::exists(submenu_));
    ASSERT_TRUE(fs::exists(icon_));

    watcher_.Answer(QMessageBox::Yes);
    RunUninstaller();

    std::vector<std::string> expected = {kSure};
    if (c.stays) expected.push_back(c.stays);
    expected.push_back(kCompleted);
    EXPECT_EQ(Texts(), expected);
    EXPECT_EQ(watcher_.messages.front().caption, "Uninstall Coralbay");
    EXPECT_EQ(watcher_.messages.back().caption, "Uninstall Coralbay");
    EXPECT_EQ(watcher_.icons.back(), "information");
    if (c.stays) {
      EXPECT_EQ(watcher_.messages[1].caption, "Uninstall Error");
      EXPECT_EQ(watcher_.icons[1], "error");
    }
    EXPECT_EQ(fs::exists(installPath_), !c.installDirCreated);
    EXPECT_FALSE(fs::exists(menu_));
    EXPECT_FALSE(fs::exists(home_.applications() / "tidewell-uninstall-coralbay.desktop"));
    EXPECT_FALSE(fs::exists(submenu_));
    EXPECT_FALSE(fs::exists(home_.path() / ".config/menus/applications-merged/user-tidewell-coralbay.menu"));
    EXPECT_FALSE(fs::exists(icon_));
    EXPECT_FALSE(fs::exists(desktopLink_));
    EXPECT_TRUE(SettingsGone());
  }
}

// "Resume Later" registers the install but makes no shortcuts: removing it
// reports no shortcut that was never made, and no restart.
TEST_F(UninstallerTest, AfterResumeLaterNothingThatDidNotHappenIsReported) {
  Installer().installDirCreated = 1;
  RegisterInstallation(0, installer_);
  Installer() = InstallerState{};
  Installer().brandName = "Coralbay";
  Installer().defaultDirectoryName = "Coralbay";
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kCompleted}));
  EXPECT_FALSE(fs::exists(installPath_));
  EXPECT_TRUE(SettingsGone());
}

// Menu entries the tool could not remove are a real failure, said with why.
TEST_F(UninstallerTest, MenuEntriesLeftBehindAreReportedWithTheReason) {
  Install();
  Record("InstallDirCreated", 1);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  TestFolder empty;
  ::setenv("PATH", empty.path().c_str(), 1);  // no xdg-desktop-menu to be found
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(Texts().size(), 3u);
  EXPECT_EQ(Texts()[1],
            "Could not delete the menu shortcuts.\nThese files will have to be deleted manually.\n"
            "xdg-desktop-menu could not be started");
  EXPECT_TRUE(fs::exists(menu_));
  EXPECT_FALSE(fs::exists(installPath_));
  EXPECT_TRUE(SettingsGone());
}

// Paths up to the system's limit install and uninstall; none is cut short.
TEST_F(UninstallerTest, LongInstallPathsUninstall) {
  for (const std::size_t length : {std::size_t{259}, std::size_t{300}, kPathBuffer - 2}) {
    SCOPED_TRACE(length);
    // Levels of at most 200 characters, to exactly `length` with the home.
    std::string path = home_.path().string();
    while (path.size() < length) path += "/" + std::string(std::min<std::size_t>(200, length - path.size() - 1), 'd');
    ASSERT_EQ(path.size(), length);
    fs::create_directories(path);
    Installer().installPath = path + "/";
    Installer().installDirCreated = 1;
    RegisterInstallation(0, installer_);
    Installer() = InstallerState{};
    Installer().brandName = "Coralbay";
    Installer().defaultDirectoryName = "Coralbay";
    watcher_.messages.clear();
    watcher_.Answer(QMessageBox::Yes);
    RunUninstaller();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kCompleted}));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(SettingsGone());
  }
}

TEST_F(UninstallerTest, NoChangesNothing) {
  Install();
  watcher_.Answer(QMessageBox::No);
  RunUninstaller();
  EXPECT_EQ(Texts(), std::vector<std::string>{kSure});
  EXPECT_TRUE(fs::exists(installPath_ / "casino.exe"));
  EXPECT_TRUE(fs::exists(desktopLink_));
  EXPECT_FALSE(SettingsGone());
}

TEST_F(UninstallerTest, RefusesMissingSettingsAndPathsThatAreNotAnInstallFolder) {
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();  // nothing registered yet
  EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kAborted}));
  EXPECT_EQ(watcher_.messages.back().caption, "Uninstall Error");

  Install();
  Record("InstallDirCreated", 1);
  const fs::path keep = home_.folder().Write("keep.txt", "mine");
  for (const std::string& recorded : {std::string(), home_.path().string() + "/", std::string("/"),
                                      home_.path().string() + "/Coralbay/../"}) {
    RecordText("InstallPath", recorded);
    watcher_.messages.clear();
    watcher_.Answer(QMessageBox::Yes);
    RunUninstaller();
    EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kAborted})) << recorded;
  }
  EXPECT_TRUE(fs::exists(keep));
  EXPECT_TRUE(fs::exists(installPath_ / "casino.exe"));
  EXPECT_TRUE(fs::exists(desktopLink_));
  EXPECT_FALSE(SettingsGone());
}

TEST_F(UninstallerTest, MenuNameLeavingTheMenuDeletesNoMenuFolder) {
  Install();
  Record("InstallDirCreated", 1);
  Record("ShortcutDirCreated", 1);
  const fs::path outside = home_.folder().Write(".local/share/precious/file", "mine");
  RecordText("MenuName", "..\\precious");
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(installPath_));
  EXPECT_TRUE(SettingsGone());
}

TEST_F(UninstallerTest, DesktopLinkThatCannotBeDeletedIsReportedAndTheRestGoesOn) {
  Install();
  Record("InstallDirCreated", 1);
  // Something at the link's name that unlink cannot take.
  fs::remove(desktopLink_);
  home_.folder().Write(desktopLink_ / "inside", "x");
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_EQ(Texts(), (std::vector<std::string>{kSure,
                                               "Could not delete Desktop shortcut.\n" + desktopLink_.string() +
                                                   ": " + std::strerror(EISDIR),
                                               kCompleted}));
  EXPECT_FALSE(fs::exists(installPath_));
  EXPECT_FALSE(fs::exists(menu_));
  EXPECT_TRUE(SettingsGone());

  // A link that is not there is no failure.
  fs::remove_all(desktopLink_);
  Install();
  fs::remove(desktopLink_);
  watcher_.messages.clear();
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kCompleted}));
}

TEST_F(UninstallerTest, DeletionNeverFollowsALinkOutOfTheInstallFolder) {
  const fs::path outside = home_.folder().Write("outside/data", "mine");
  fs::create_directory_symlink(home_.path() / "outside", installPath_ / "linked");
  Install();
  Record("InstallDirCreated", 1);
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_FALSE(fs::exists(installPath_));
  EXPECT_EQ(TestFolder::Read(outside), "mine");
}

// The files below folder with their bytes, links as their targets.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).string();
    if (it->is_symlink()) {
      files[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[name] = TestFolder::Read(it->path());
    }
  }
  return files;
}

// Settings edited by hand or left stale: whatever folder they name, nothing
// but the install's own files goes, and every other file is kept byte for
// byte. A relative path is never taken from the working folder, a path
// through a link by "." or ".." is refused, and a folder without the
// installer's marks loses only the installer's own files.
TEST_F(UninstallerTest, HostileInstallPathsDeleteNothingOutsideTheInstall) {
  home_.folder().Write("data/letter.txt", "mine");
  home_.folder().Write("data/sub/photo", "mine too");
  fs::create_directory_symlink(home_.path() / "data", home_.path() / "Linked");
  home_.folder().Write("Documents/report.txt", "mine");
  home_.folder().Write("Documents/casino.exe", "the user's own");
  TestFolder work;
  work.Write("Coralbay/precious", "in the working folder");
  InWorkingFolder in(work.path());

  const std::string home = home_.path().string();
  const struct {
    std::string path;
    bool aborted;
  } cases[] = {
      {"Coralbay/", true},
      {"./Coralbay/", true},
      {home + "/Linked/.", true},
      {home + "/Linked/sub/..", true},
      {home + "/", true},
      {"/", true},
      {home + "/Documents/", false},
      {home + "/Linked/", false},  // the link itself is not entered as the folder
  };
  const auto data = Snapshot(home_.path() / "data");
  const auto documents = Snapshot(home_.path() / "Documents");
  const auto working = Snapshot(work.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Install();
    Record("InstallDirCreated", 1);
    RecordText("InstallPath", c.path);
    watcher_.messages.clear();
    watcher_.Answer(QMessageBox::Yes);
    RunUninstaller();
    if (c.aborted) {
      EXPECT_EQ(Texts(), (std::vector<std::string>{kSure, kAborted}));
    } else {
      EXPECT_EQ(Texts().back(), kCompleted);
    }
    EXPECT_EQ(Snapshot(home_.path() / "data"), data);
    EXPECT_EQ(Snapshot(home_.path() / "Documents"), documents);
    EXPECT_EQ(Snapshot(work.path()), working);
    EXPECT_TRUE(fs::is_symlink(home_.path() / "Linked"));
  }
}

// The folder as recorded without the marks (no installer copy, no package
// list) but with a package file: the files it names and the installer's own
// go, the user's stay, and so does the folder that still holds them.
TEST_F(UninstallerTest, AFolderWithoutTheMarksLosesOnlyTheInstallersFiles) {
  Install();
  Record("InstallDirCreated", 1);
  fs::remove(installPath_ / "Install.exe");
  home_.folder().Write("Coralbay/mine.txt", "the user's");
  home_.folder().Write("Coralbay/_patch/casino.exe", "staged");
  {
    Package lobby;
    lobby.SetName("Lobby");
    Package::Items items;
    items.push_back(std::make_unique<PackageItem>("casino.exe", "", 6));
    lobby.SetItems(std::move(items));
    fs::create_directories(installPath_ / "installed");
    auto file = OpenFile(installPath_ / "installed/Lobby", FileMode::Create);
    ASSERT_TRUE(file && WritePackageFileHeader(*file, 1) && WritePackageRecord(*file, lobby));
  }
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_EQ(Texts().back(), kCompleted);
  EXPECT_EQ(TestFolder::Read(installPath_ / "mine.txt"), "the user's");
  EXPECT_EQ(TestFolder::Read(installPath_ / "casino.ico"), "icon");  // no package file names it
  EXPECT_FALSE(fs::exists(installPath_ / "casino.exe"));
  EXPECT_FALSE(fs::exists(installPath_ / "Coralbay.ico"));
  EXPECT_FALSE(fs::exists(installPath_ / "_patch"));
  EXPECT_FALSE(fs::exists(installPath_ / "installed"));

  // Emptied of the installer's files, the folder goes too.
  Install();
  Record("InstallDirCreated", 1);
  fs::remove(installPath_ / "Install.exe");
  fs::remove(installPath_ / "mine.txt");
  fs::remove(installPath_ / "casino.ico");
  watcher_.messages.clear();
  watcher_.Answer(QMessageBox::Yes);
  RunUninstaller();
  EXPECT_FALSE(fs::exists(installPath_));
}

}  // namespace
}  // namespace install
