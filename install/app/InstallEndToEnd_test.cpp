// The whole installer against the real locator and package server on
// 127.0.0.1, in a temporary HOME: the test driver runs the installer's own
// flow with the real dialogs and answers them on a timer.

#include "install/state/Settings.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/platform/Registry.h"
#include "install/platform/TestFolder.h"
#include "install/platform/TestLoopback.h"
#include "install/platform/TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<fs::path> DesktopEntriesBelow(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& file : FilesBelow(folder)) {
    if (file.ends_with(".desktop")) entries.push_back(folder / file);
  }
  return entries;
}

class InstallEndToEndTest : public ::testing::Test {
 protected:
  InstallEndToEndTest() {
    fs::create_directories(home() / "Desktop");
    environment_ = {
        {"HOME", home().string()},
        {"XDG_CONFIG_HOME", ""},
        {"XDG_DATA_HOME", ""},
        {"CORALBAY_REGISTRY_DIR", ""},
        {"QT_QPA_PLATFORM", "offscreen"},
        {"CORALBAY_CLIENT_MARKER", marker().string()},
    };
  }

  fs::path home() const { return folder_.path() / "home"; }
  fs::path marker() const { return folder_.path() / "client-ran"; }
  fs::path installed() const { return home() / "Coralbay"; }
  fs::path source() const { return folder_.path() / "source"; }
  fs::path root() const { return folder_.path() / "root"; }

  // Publishes the demo packages (with a small Blackjack table file) and
  // starts the package server (with `serverFaults`, e.g. to slow it) and a
  // locator that names it.
  void StartPeers(const std::vector<std::string>& serverFaults = {}) {
    ASSERT_EQ(Run({CASINO_CLIENT, "--write-demo-source", source().string(), "--table-bytes", "300000"}), 0);
    ASSERT_EQ(Run({PUBLISH, source().string(), root().string()}), 0);

    // The locator names the casino at port C; its package server is at C + 2052.
    const int casinoPort = FreeLoopbackPortWithPartner(2052);
    ASSERT_GT(casinoPort, 0);
    const int locatorPort = FreeLoopbackPort();
    std::vector<std::string> server = {PACKAGE_SERVER, "--root", root().string(), "--listen",
                                       "127.0.0.1:" + std::to_string(casinoPort + 2052), "--quiet"};
    server.insert(server.end(), serverFaults.begin(), serverFaults.end());
    packageServer_ = std::make_unique<TestChild>(server, environment_);
    locator_ = std::make_unique<TestChild>(
        std::vector<std::string>{LOCATOR, "--listen", "127.0.0.1:" + std::to_string(locatorPort), "--casino",
                                 "127.0.0.1:" + std::to_string(casinoPort), "--quiet"},
        environment_);
    ASSERT_TRUE(packageServer_->started() && locator_->started());
    ASSERT_TRUE(WaitFor([&] { return LoopbackListening(casinoPort + 2052) && LoopbackListening(locatorPort); }, 10s));
    locatorOption_ = "127.0.0.1:" + std::to_string(locatorPort);
  }

  // Runs a tool to its end; its exit code.
  int Run(const std::vector<std::string>& arguments) {
    TestChild child(arguments, environment_);
    return child.Wait(60s);
  }

  // Runs the driver with `driverArguments`, reporting the windows it saw.
  int Drive(std::vector<std::string> driverArguments, const fs::path& report) {
    std::vector<std::string> arguments = {INSTALL_DRIVER, "--report", report.string(), "--give-up", "90"};
    arguments.insert(arguments.end(), driverArguments.begin(), driverArguments.end());
    TestChild driver(arguments, environment_);
    return driver.Wait(100s);
  }

  // The registry the installer under test wrote, read through the stand-in.
  std::unique_ptr<Registry> InstalledRegistry() const {
    ::setenv("CORALBAY_REGISTRY_DIR", (home() / ".config" / "coralbay-registry").c_str(), 1);
    auto registry = std::make_unique<Registry>();
    ::unsetenv("CORALBAY_REGISTRY_DIR");
    return registry;
  }

  TestFolder folder_;
  std::map<std::string, std::string> environment_;  // of every child; "" unsets
  std::unique_ptr<TestChild> packageServer_, locator_;  // stopped with the test
  std::string locatorOption_;                        // the driver's --locator
};

TEST_F(InstallEndToEndTest, InstallRunAgainAndUninstall) {
  ASSERT_NO_FATAL_FAILURE(StartPeers());

  // First run: terms, welcome, download, then the client.
  ASSERT_EQ(Drive({"--locator", locatorOption_, "--answer", "License Agreement=I agree", "--answer", "Download=Install"},
                  folder_.path() / "first.txt"),
            0);
  const std::string firstWindows = TestFolder::Read(folder_.path() / "first.txt");
  EXPECT_NE(firstWindows.find("License Agreement"), std::string::npos) << firstWindows;
  EXPECT_NE(firstWindows.find("Downloading..."), std::string::npos) << firstWindows;

  // The tree: every package's files byte for byte at their names in the
  // install folder, its package file, and nothing else but the package list,
  // the installer's copy and the shortcut icon.
  std::set<std::string> expected;
  for (const char* package : {"Lobby", "Cashier", "Blackjack"}) {
    for (const auto& file : FilesBelow(root() / package)) {
      expected.insert(file);
      EXPECT_TRUE(TestFolder::Read(installed() / file) == TestFolder::Read(root() / package / file)) << file;
    }
  }
  expected.insert({"installed/packages", "Install.exe", "Coralbay.ico"});
  EXPECT_EQ(FilesBelow(installed()), expected);
  EXPECT_TRUE(TestFolder::Read(installed() / "Install.exe") == TestFolder::Read(INSTALL_DRIVER));

  // The package list: three installed records, in order.
  {
    auto list = OpenFile(installed() / "installed" / "packages", FileMode::Read);
    ASSERT_TRUE(list);
    const auto header = ReadPackageFileHeader(*list);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->package_count, 3u);
    for (const char* name : {"Lobby", "Cashier", "Blackjack"}) {
      Package package;
      ASSERT_TRUE(ReadPackageRecord(*list, *header, package));
      EXPECT_EQ(package.name(), name);
      EXPECT_TRUE(package.installed());
    }
  }

  // The desktop and menu entries, each one valid.
  const std::vector<fs::path> entries = DesktopEntriesBelow(home());
  const std::set<std::string> entryNames = [&] {
    std::set<std::string> names;
    for (const auto& entry : entries) names.insert(fs::relative(entry, home()).string());
    return names;
  }();
  // The menu entries as xdg-desktop-menu installs them (with its copies
  // for old GNOME menus), in the submenu its merge file names.
  EXPECT_EQ(entryNames, (std::set<std::string>{"Desktop/Coralbay.desktop",
                                               ".local/share/applications/tidewell-coralbay.desktop",
                                               ".local/share/applications/tidewell-uninstall-coralbay.desktop",
                                               ".gnome/apps/tidewell-coralbay.desktop",
                                               ".gnome/apps/tidewell-uninstall-coralbay.desktop"}));
  EXPECT_TRUE(fs::exists(home() / ".config/menus/applications-merged/user-tidewell-coralbay.menu"));
  for (const auto& entry : entries) {
    if (entry.string().find("/.gnome/") != std::string::npos) continue;  // the tool's own copies
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0) << entry;
  }

  // The settings and the uninstall entry.
  {
    const auto registry = InstalledRegistry();
    const std::string key = SettingsKey("Coralbay");
    const std::string path = installed().string() + '/';
    EXPECT_EQ(registry->GetString(key, "InstallPath"), path);
    EXPECT_EQ(registry->GetBinary(key, "Installed"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetBinary(key, "InstallDirCreated"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetBinary(key, "ShortcutDirCreated"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetString(UninstallKey("Coralbay"), "DisplayName"), "Coralbay");
    EXPECT_EQ(registry->GetString(UninstallKey("Coralbay"), "UninstallString"), path + "Install.exe -u");
  }

  // The client ran and found its packages and settings.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker()); }, 20s));
  const std::string seen = TestFolder::Read(marker());
  EXPECT_NE(seen.find("Blackjack, "), std::string::npos) << seen;
  EXPECT_NE(seen.find("Installed = 1"), std::string::npos) << seen;

  // Second run: the client at once, no window.
  fs::remove(marker());
  ASSERT_EQ(Drive({}, folder_.path() / "second.txt"), 0);
  EXPECT_EQ(TestFolder::Read(folder_.path() / "second.txt"), "");
  EXPECT_TRUE(WaitFor([&] { return fs::exists(marker()); }, 20s));

  // Uninstall, answered Yes: no folder, link or key is left.
  ASSERT_EQ(Drive({"--answer", "Uninstall Coralbay=Yes", "--answer", "Uninstall Coralbay=OK", "--", "-u"},
                  folder_.path() / "third.txt"),
            0);
  EXPECT_EQ(TestFolder::Read(folder_.path() / "third.txt"),
            "Uninstall Coralbay: Are you sure you want to uninstall Coralbay?\n"
            "Uninstall Coralbay: Uninstall completed.\n");
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_TRUE(DesktopEntriesBelow(home()).empty());
  EXPECT_FALSE(fs::exists(home() / ".local/share/desktop-directories/tidewell-coralbay.directory"));
  EXPECT_FALSE(fs::exists(home() / ".config/menus/applications-merged/user-tidewell-coralbay.menu"));
  const auto registry = InstalledRegistry();
  EXPECT_FALSE(registry->KeyExists(SettingsKey("Coralbay")));
  EXPECT_FALSE(registry->KeyExists(UninstallKey("Coralbay")));
  EXPECT_FALSE(registry->KeyExists(kCompanyKey));
}

// "Resume Later" keeps the registration made before the download: the
// uninstall entry and Installed 0, so the next start resumes into the same
// folder without a question and finishes.
TEST_F(InstallEndToEndTest, ResumeLaterThenFinish) {
  // The server sends a message every 2 ms, so the download still runs
  // (about 3 s) when the driver presses Cancel, however fast the machine.
  ASSERT_NO_FATAL_FAILURE(StartPeers({"--fault", "* split 255 2ms"}));

  ASSERT_EQ(Drive({"--locator", locatorOption_, "--answer", "License Agreement=I agree", "--answer", "Download=Install",
                   "--answer", "Downloading...=Cancel", "--answer", "Cancel Install?=Resume Later"},
                  folder_.path() / "first.txt"),
            0);
  {
    const auto registry = InstalledRegistry();
    EXPECT_EQ(registry->GetBinary(SettingsKey("Coralbay"), "Installed"), std::vector<std::uint8_t>{0});
    EXPECT_EQ(registry->GetString(UninstallKey("Coralbay"), "UninstallString"),
              installed().string() + "/Install.exe -u");
  }
  EXPECT_TRUE(fs::exists(installed() / "Install.exe"));
  EXPECT_FALSE(fs::exists(marker()));

  ASSERT_EQ(Drive({"--locator", locatorOption_}, folder_.path() / "second.txt"), 0);
  EXPECT_EQ(TestFolder::Read(folder_.path() / "second.txt"), "Coralbay Downloading...\n");
  EXPECT_EQ(InstalledRegistry()->GetBinary(SettingsKey("Coralbay"), "Installed"), std::vector<std::uint8_t>{1});
  EXPECT_TRUE(TestFolder::Read(installed() / "tables.dat") == TestFolder::Read(root() / "Blackjack" / "tables.dat"));
  EXPECT_TRUE(WaitFor([&] { return fs::exists(marker()); }, 20s));
}

}  // namespace
}  // namespace install
