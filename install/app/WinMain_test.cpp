#include "install/app/WinMain.h"

#include "install/state/InstallerState.h"
#include "install/state/InstallPath.h"
#include "install/state/Settings.h"
#include "install/shell/ShellFolders.h"
#include "install/platform/Registry.h"
#include "install/platform/TestFolder.h"
#include "install/shell/Registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace install {
namespace {

namespace fs = std::filesystem;

// Steps that record what WinMain asked for, in order, as short words. The
// registration is the real one, so what a later start reads is what this one
// left.
class RecordingSteps : public InstallSteps {
 public:
  void RunUninstaller() override { Log("uninstall"); }
  int RunTermsDialog() override {
    Log("terms");
    return termsResult;
  }
  int RunWelcomeDialog() override {
    Log("welcome");
    proposedPath = Installer().installPath;
    if (welcomeResult != 0) return welcomeResult;
    // The welcome dialog's Install: the separator, and the folder with the
    // flag when it is new.
    if (!typed.empty()) Installer().installPath = AbsoluteInstallPath(typed, HomeFolder()).value_or("");
    if (!Installer().installPath.ends_with('/')) Installer().installPath += '/';
    if (fs::create_directory(Installer().installPath)) Installer().installDirCreated = 1;
    return 0;
  }
  bool InitNetworking() override {
    Log("network");
    return networkWorks;
  }
  void ShutdownNetworking() override { Log("shutdown"); }
  int RunDownloadDialog(bool resume) override {
    Log(resume ? "download(resume)" : "download");
    std::ofstream(Installer().installPath + "casino.exe") << "client";
    return downloadResult;
  }
  void CreateShortcuts() override { Log("shortcuts"); }
  void RegisterInstallation(std::uint8_t installed) override {
    Log("register" + std::to_string(installed));
    install::RegisterInstallation(installed, installer_.Write("install", "installer"));
  }
  void StartClient(const fs::path& client) override {
    Log("start " + client.filename().string());
    started = client;
  }
  void ShowError(std::string_view text, std::string_view caption) override {
    Log("error " + std::string(caption) + ": " + std::string(text));
  }

  int termsResult = 0;
  int welcomeResult = 0;
  bool networkWorks = true;
  int downloadResult = 0;
  std::string typed;         // a path typed into the welcome dialog's customize, as OK leaves it
  std::string proposedPath;  // the install path when the welcome dialog opened
  fs::path started;          // the client StartClient was given
  std::string calls;         // the steps asked for, blank-separated

 private:
  TestFolder installer_;  // holds the file registered as the installer
  void Log(const std::string& word) { calls += (calls.empty() ? "" : " ") + word; }
};

// What the settings key holds before a start.
enum class Before { Nothing, MissingValue, Resumable, InstalledWithClient, InstalledWithoutClient };

// A temporary HOME holding the registry stand-in's hive, and a recorded
// install in "<HOME>/Casino/" that the installer did not create.
class WinMainTest : public ::testing::Test {
 protected:
  WinMainTest() {
    ::setenv("HOME", home_.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("CORALBAY_REGISTRY_DIR");
    recorded_ = (home_.path() / "Casino").string() + '/';
  }
  ~WinMainTest() override {
    if (savedHome_) ::setenv("HOME", savedHome_->c_str(), 1);
  }

  // Writes the settings a start finds; `missing` names a value left out.
  void Record(std::uint8_t installed, bool withClient, std::string_view missing = {},
              std::uint8_t installDirCreated = 0) {
    fs::create_directories(recorded_);
    if (withClient) std::ofstream(recorded_ + "casino.exe") << "client";
    InstallerState state;
    state.brandName = "Coralbay";
    state.installPath = recorded_;
    state.menuName = "Casino Menu";
    state.installDirCreated = installDirCreated;
    ASSERT_TRUE(WriteSettings(state, installed));
    if (missing.empty()) return;
    // The stand-in has no value deletion: rebuild the key without it.
    Registry registry;
    const std::string key = SettingsKey("Coralbay");
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> bytes;
    const auto text = [&](const char* name) { return *registry.GetString(key, name); };
    const std::string path = text("InstallPath"), menu = text("MenuName");
    for (const char* name : {"Installed", "InstallDirCreated", "ShortcutDirCreated", "CreateStartMenuShortcut",
                             "CreateDesktopShortcut"}) {
      bytes.emplace_back(name, *registry.GetBinary(key, name));
    }
    ASSERT_TRUE(registry.DeleteKey(key));
    ASSERT_TRUE(registry.CreateKey(key));
    if (missing != "InstallPath") registry.SetString(key, "InstallPath", path);
    if (missing != "MenuName") registry.SetString(key, "MenuName", menu);
    for (const auto& [name, value] : bytes) {
      if (missing != name) registry.SetBinary(key, name, value);
    }
    ASSERT_TRUE(registry.Flush());
  }

  void Prepare(Before before) {
    switch (before) {
      case Before::Nothing: break;
      case Before::MissingValue: Record(1, true, "CreateDesktopShortcut"); break;
      case Before::Resumable: Record(0, false); break;
      case Before::InstalledWithClient: Record(1, true); break;
      case Before::InstalledWithoutClient: Record(1, false); break;
    }
  }

  // The Installed byte the settings hold now, or -1 without complete settings.
  static int InstalledNow() {
    InstallerState state;
    state.brandName = "Coralbay";
    std::uint8_t installed = 0;
    return ReadSettings(state, installed) ? installed : -1;
  }

  static std::optional<std::string> Saved(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }

  std::optional<std::string> savedHome_ = Saved("HOME");
  TestFolder home_;
  std::string recorded_;  // the recorded install path, ending in '/'
};

TEST_F(WinMainTest, StartUpDecisionTable) {
  const struct {
    const char* name;
    Before before;
    const char* commandLine;
    const char* calls;
  } cases[] = {
      {"first install", Before::Nothing, "",
       "terms welcome network register0 download shortcuts register1 start casino.exe shutdown"},
      {"incomplete key", Before::MissingValue, "",
       "terms welcome network register0 download shortcuts register1 start casino.exe shutdown"},
      {"resume later", Before::Resumable, "",
       "network register0 download(resume) shortcuts register1 start casino.exe shutdown"},
      {"installed", Before::InstalledWithClient, "", "start casino.exe"},
      {"client deleted", Before::InstalledWithoutClient, "",
       "network register0 download shortcuts register1 start casino.exe shutdown"},
      {"uninstall", Before::InstalledWithClient, "-u", "uninstall"},
      {"uninstall glued", Before::InstalledWithClient, "x-u", "uninstall"},
      {"uninstall after arguments", Before::Nothing, "--debug -u", "uninstall"},
      {"upper-case U", Before::InstalledWithClient, "-U", "start casino.exe"},
      {"lone u", Before::InstalledWithClient, "u", "start casino.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    recorded_ = (home.path() / "Casino").string() + '/';
    Prepare(c.before);

    RecordingSteps steps;
    EXPECT_EQ(WinMain(c.commandLine, steps), 0);
    EXPECT_EQ(steps.calls, c.calls);
    if (std::string_view(c.calls).starts_with("terms")) {
      // A first install proposes "<home>/<default directory name>".
      EXPECT_EQ(steps.proposedPath, (home.path() / "Coralbay").string());
    }
  }
}

TEST_F(WinMainTest, EveryMissingValueMakesAFirstInstall) {
  for (const char* missing : {"InstallPath", "MenuName", "Installed", "InstallDirCreated", "ShortcutDirCreated",
                              "CreateStartMenuShortcut", "CreateDesktopShortcut"}) {
    SCOPED_TRACE(missing);
    Record(1, true, missing);
    RecordingSteps steps;
    steps.termsResult = 1;
    WinMain("", steps);
    EXPECT_EQ(steps.calls, "terms");
  }
}

TEST_F(WinMainTest, TheDownloadResultDecidesWhatStays) {
  const struct {
    const char* name;
    int result;
    const char* calls;
    int installed;       // afterwards; -1 for no settings
    bool folderStays;    // the folder the welcome dialog created
  } cases[] = {
      {"installed", 0, "register0 download shortcuts register1 start casino.exe shutdown", 1, true},
      {"resume later", 2, "register0 download register0 shutdown", 0, true},
      {"cancel", 1, "register0 download shutdown", -1, false},
      {"dialog failed", -1, "register0 download shutdown", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder home;
    ::setenv("HOME", home.path().c_str(), 1);
    RecordingSteps steps;
    steps.downloadResult = c.result;
    WinMain("", steps);
    EXPECT_EQ(steps.calls, std::string("terms welcome network ") + c.calls);
    EXPECT_EQ(InstalledNow(), c.installed);
    EXPECT_EQ(fs::exists(home.path() / "Coralbay" / "casino.exe"), c.folderStays);
  }
}

// Between the registration and the end of the download, the settings name
// the chosen folder with Installed 0: a killed install resumes there.
TEST_F(WinMainTest, AnInterruptedFirstInstallResumesIntoTheChosenFolder) {
  struct Killed : RecordingSteps {
    int RunDownloadDialog(bool resume) override {
      RecordingSteps::RunDownloadDialog(resume);
      seenDuringDownload = InstalledNow();
      return 2;  // stands for the process dying: nothing after this counts
    }
    int seenDuringDownload = -2;
  } first;
  WinMain("", first);
  EXPECT_EQ(first.seenDuringDownload, 0);

  RecordingSteps second;
  WinMain("", second);
  EXPECT_EQ(second.calls, "network register0 download(resume) shortcuts register1 start casino.exe shutdown");
  EXPECT_EQ(Installer().installPath, (home_.path() / "Coralbay").string() + '/');
}

TEST_F(WinMainTest, DeclinedDialogsAndBrokenNetworkingWriteNothing) {
  const struct {
    const char* name;
    int terms, welcome;
    bool network;
    const char* calls;
  } cases[] = {
      {"terms declined", 1, 0, true, "terms"},
      {"welcome cancelled", 0, 1, true, "terms welcome"},
      {"no networking", 0, 0, false,
       "terms welcome network error Networking Error: Could not initialize networking."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSteps steps;
    steps.termsResult = c.terms;
    steps.welcomeResult = c.welcome;
    steps.networkWorks = c.network;
    WinMain("", steps);
    EXPECT_EQ(steps.calls, c.calls);
    EXPECT_EQ(InstalledNow(), -1);
    EXPECT_FALSE(Registry().KeyExists(kCompanyKey));
  }
}

// A cancelled resume deletes the recorded folder only when the installer
// created it and it holds the installer's marks (here its own copy from the
// interrupted run); into a folder that was there before it takes back only
// its own copy.
TEST_F(WinMainTest, CancelDeletesOnlyWhatTheInstallerMade) {
  for (const std::uint8_t created : {0, 1}) {
    SCOPED_TRACE(created);
    Record(0, false);
    std::ofstream(recorded_ + "mine.txt") << "the user's";
    std::ofstream(recorded_ + "Install.exe") << "installer";
    {
      Registry registry;
      registry.SetBinary(SettingsKey("Coralbay"), "InstallDirCreated", {created});
      ASSERT_TRUE(registry.Flush());
    }
    RecordingSteps steps;
    steps.downloadResult = 1;
    WinMain("", steps);
    EXPECT_EQ(fs::exists(recorded_), created == 0);
    EXPECT_FALSE(fs::exists(recorded_ + "Install.exe"));
    EXPECT_EQ(InstalledNow(), -1);
  }
}

// Flags read from an incomplete key describe an install that no longer
// counts: a first install into a folder that was already there must not
// delete it on cancel because the old key said the installer made a folder.
TEST_F(WinMainTest, AFirstInstallForgetsTheCreatedFlagsOfAnIncompleteKey) {
  Record(1, false, "CreateDesktopShortcut", /*installDirCreated=*/1);
  const fs::path existing = home_.path() / "Coralbay";
  fs::create_directories(existing);
  std::ofstream(existing / "mine.txt") << "the user's";

  RecordingSteps steps;
  steps.downloadResult = 1;
  WinMain("", steps);
  EXPECT_EQ(steps.calls, "terms welcome network register0 download shutdown");
  EXPECT_TRUE(fs::exists(existing / "mine.txt"));
  EXPECT_EQ(Installer().menuName, "Casino Menu");  // the read menu name stays the default
}

// Settings that claim the installer created the home folder (or a path that
// leads there) never let a cancel delete it.
TEST_F(WinMainTest, CancelNeverDeletesTheHomeFolder) {
  for (const std::string& path : {home_.path().string() + '/', home_.path().string() + "/Casino/../"}) {
    SCOPED_TRACE(path);
    std::ofstream(home_.path() / "keep.txt") << "precious";
    InstallerState state;
    state.brandName = "Coralbay";
    state.installPath = path;
    state.menuName = "Coralbay";
    state.installDirCreated = 1;
    ASSERT_TRUE(WriteSettings(state, 0));
    RecordingSteps steps;
    steps.downloadResult = 1;
    WinMain("", steps);
    EXPECT_TRUE(fs::exists(home_.path() / "keep.txt"));
    EXPECT_EQ(InstalledNow(), -1);
  }
}

// A cancelled resume into a recorded folder without the installer's marks
// (a stale or edited path with the created flag set) takes back only the
// installer's own files: the user's stay, and so does the folder.
TEST_F(WinMainTest, CancelKeepsAFolderWithoutTheMarks) {
  Record(0, false, {}, /*installDirCreated=*/1);
  std::ofstream(recorded_ + "letter.txt") << "the user's";
  RecordingSteps steps;
  steps.downloadResult = 1;
  WinMain("", steps);
  EXPECT_EQ(steps.calls, "network register0 download(resume) shutdown");
  EXPECT_EQ(TestFolder::Read(recorded_ + "letter.txt"), "the user's");
  EXPECT_FALSE(fs::exists(recorded_ + "Install.exe"));
  // No package file names the client the stand-in download wrote, so it
  // counts as the user's too.
  EXPECT_TRUE(fs::exists(recorded_ + "casino.exe"));
}

// A path typed in a dialog is stored absolute below the home folder, and
// every later start, from any working folder, uses that one folder.
TEST_F(WinMainTest, ATypedPathIsStoredAbsoluteAndUsedFromAnyWorkingFolder) {
  const std::string home = home_.path().string();
  const struct {
    const char* typed;
    std::string folder;
  } cases[] = {
      {"Games", home + "/Games/"},
      {"./Games", home + "/Games/"},
      {"~/Games", home + "/Games/"},
      {"Games/x/../Coralbay", home + "/Games/Coralbay/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    InstallerState brand;
    brand.brandName = "Coralbay";
    RemoveSettings(brand);
    TestFolder first;
    TestFolder second;
    const std::string& expected = c.folder;
    fs::create_directories(fs::path(expected).parent_path().parent_path());  // the welcome dialog makes one level
    RecordingSteps install;
    install.typed = c.typed;
    {
      InWorkingFolder in(first.path());
      WinMain("", install);
    }
    EXPECT_EQ(install.started, fs::path(expected) / "casino.exe");
    EXPECT_EQ(Registry().GetString(SettingsKey("Coralbay"), "InstallPath").value_or(""), expected);

    RecordingSteps later;
    {
      InWorkingFolder in(second.path());
      WinMain("", later);
    }
    EXPECT_EQ(later.calls, "start casino.exe");
    EXPECT_EQ(later.started, fs::path(expected) / "casino.exe");
    EXPECT_FALSE(fs::exists(first.path() / "Games"));
    EXPECT_FALSE(fs::exists(second.path() / "Games"));
    fs::remove_all(expected);
  }
}

// Settings naming a relative folder (written by an older installer or by
// hand) count as missing: a start from another working folder neither
// starts, repairs nor deletes what that working folder holds.
TEST_F(WinMainTest, ARelativeRecordedPathCountsAsMissing) {
  TestFolder working;
  InWorkingFolder in(working.path());
  std::ofstream(working.path() / "casino.exe") << "not ours";
  fs::create_directories(working.path() / "Casino");
  std::ofstream(working.path() / "Casino/casino.exe") << "not ours either";
  for (const std::string& path : {std::string("Casino/"), std::string("./"), recorded_ + "."}) {
    SCOPED_TRACE(path);
    InstallerState state;
    state.brandName = "Coralbay";
    state.installPath = path;
    state.menuName = "Casino Menu";
    state.installDirCreated = 1;
    ASSERT_TRUE(WriteSettings(state, 1));
    RecordingSteps steps;
    steps.downloadResult = 1;
    WinMain("", steps);
    EXPECT_TRUE(std::string_view(steps.calls).starts_with("terms welcome")) << steps.calls;
    EXPECT_EQ(TestFolder::Read(working.path() / "casino.exe"), "not ours");
    EXPECT_EQ(TestFolder::Read(working.path() / "Casino/casino.exe"), "not ours either");
  }
}

}  // namespace
}  // namespace install
