/*
 * Exercises writing, reading and removing the installer's saved settings against a registry kept
 * in a temporary folder. The fixture points an environment variable at that folder, and the
 * functions under test take no Registry, so tests and settings code meet through the hive on disk.
 * A test that edits values itself therefore opens a Registry in its own block, flushes it and lets
 * it go before it calls the settings code again. Marker values such as 9 tell a value that was
 * read from one that was left alone.
 */
#include "install/state/Settings.h"

#include "install/platform/Registry.h"
#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace install {
namespace {

namespace fs = std::filesystem;

// A temporary hive and a filled-in state of brand "Coralbay".
class SettingsTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so hive_ already has its folder when the variable
  // is set. The download fields not set here keep their defaults; the test of the written values
  // expects four of them as empty strings.
  SettingsTest() {
    ::setenv("CORALBAY_REGISTRY_DIR", hive_.path().c_str(), 1);
    state_.brandName = "Coralbay";
    state_.installPath = "/home/player/Coralbay/";
    state_.menuName = "Coralbay Casino";
    state_.installDirCreated = 1;
    state_.shortcutDirCreated = 0;
    state_.createStartMenuShortcut = 0;
    state_.createDesktopShortcut = 1;
    state_.downloadId = "1234567";
  }
  // The environment belongs to the whole process, so the variable is taken back here, before hive_
  // is destroyed.
  ~SettingsTest() override { ::unsetenv("CORALBAY_REGISTRY_DIR"); }

  // A state as a fresh start has it, before the settings are read.
  static InstallerState Fresh() {
    InstallerState state;
    state.brandName = "Coralbay";
    state.menuName = "Coralbay";
    return state;
  }

  TestFolder hive_;
  InstallerState state_;
};

TEST_F(SettingsTest, RoundTrip) {
  ASSERT_TRUE(WriteSettings(state_, 1));

  InstallerState read = Fresh();
  // 9 is not a value written for this flag, so finding 1 afterwards proves that the read set it.
  std::uint8_t installed = 9;
  ASSERT_TRUE(ReadSettings(read, installed));
  EXPECT_EQ(installed, 1);
  EXPECT_EQ(read.installPath, state_.installPath);
  EXPECT_EQ(read.menuName, state_.menuName);
  EXPECT_EQ(read.installDirCreated, 1);
  EXPECT_EQ(read.shortcutDirCreated, 0);
  EXPECT_EQ(read.createStartMenuShortcut, 0);
  EXPECT_EQ(read.createDesktopShortcut, 1);
}

TEST_F(SettingsTest, WritesTheFourteenValuesWithTheirTypes) {
  state_.downloadAdId = "ad";
  ASSERT_TRUE(WriteSettings(state_, 0));
  const Registry registry;
  const std::string key = "SOFTWARE\\Tidewell\\Coralbay";
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"InstallPath", "/home/player/Coralbay/"}, {"MenuName", "Coralbay Casino"},
               {"DownloadName", ""}, {"DownloadEmail", ""}, {"DownloadID", "1234567"},
               {"DownloadAdID", "ad"}, {"DownloadAffiliateID", ""}, {"DownloadVersion", ""}};
  for (const auto& t : texts) EXPECT_EQ(registry.GetString(key, t.name), t.text) << t.name;
  // The flags are stored as binary values of exactly one byte. Installed comes from the second
  // argument of WriteSettings, 0 here. 8 texts and 6 flags make the fourteen values.
  const struct {
    const char* name;
    std::uint8_t value;
  } bytes[] = {{"Installed", 0}, {"InstallDirCreated", 1}, {"ShortcutDirCreated", 0},
               {"CreateStartMenuShortcut", 0}, {"CreateDesktopShortcut", 1}, {"UserExists", 0}};
  for (const auto& b : bytes) {
    EXPECT_EQ(registry.GetBinary(key, b.name), std::vector<std::uint8_t>{b.value}) << b.name;
  }
}

TEST_F(SettingsTest, MissingLastValueFailsButKeepsTheSixBefore) {
  ASSERT_TRUE(WriteSettings(state_, 1));
  {
    Registry registry;
    // Leave the key without CreateDesktopShortcut.
    const std::string key = SettingsKey("Coralbay");
    // Dropping the whole key takes away what WriteSettings stored, so the six values set below are
    // the ones a read can find. Installed 0 and ShortcutDirCreated 1 are the opposite of what was
    // there before.
    ASSERT_TRUE(registry.DeleteKey(key));
    ASSERT_TRUE(registry.CreateKey(key));
    ASSERT_TRUE(registry.SetString(key, "InstallPath", "/srv/Coralbay/"));
    ASSERT_TRUE(registry.SetString(key, "MenuName", "Games"));
    ASSERT_TRUE(registry.SetBinary(key, "Installed", {0}));
    ASSERT_TRUE(registry.SetBinary(key, "InstallDirCreated", {1}));
    ASSERT_TRUE(registry.SetBinary(key, "ShortcutDirCreated", {1}));
    ASSERT_TRUE(registry.SetBinary(key, "CreateStartMenuShortcut", {0}));
    ASSERT_TRUE(registry.Flush());
  }
  InstallerState read = Fresh();
  read.createDesktopShortcut = 1;
  std::uint8_t installed = 9;
  // A false result does not undo the values read before the missing one, so a caller that gets it
  // may hold a partly updated state.
  EXPECT_FALSE(ReadSettings(read, installed));
  EXPECT_EQ(read.installPath, "/srv/Coralbay/");
  EXPECT_EQ(read.menuName, "Games");
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(read.installDirCreated, 1);
  EXPECT_EQ(read.shortcutDirCreated, 1);
  EXPECT_EQ(read.createStartMenuShortcut, 0);
  EXPECT_EQ(read.createDesktopShortcut, 1);  // untouched
}

TEST_F(SettingsTest, ValuesThatDoNotFitOrHaveTheOtherTypeFail) {
  // Each case spoils one value of a complete key, so the failure can be put down to that value.
  const struct {
    const char* name;
    void (*spoil)(Registry&, const std::string&);
  } cases[] = {
      {"path of PATH_MAX characters",
       [](Registry& r, const std::string& k) { r.SetString(k, "InstallPath", "/" + std::string(kPathBuffer - 1, 'p')); }},
      {"menu name of 256 characters", [](Registry& r, const std::string& k) { r.SetString(k, "MenuName", std::string(256, 'm')); }},
      {"path as binary", [](Registry& r, const std::string& k) { r.SetBinary(k, "InstallPath", {'/', 'a'}); }},
      {"flag as text", [](Registry& r, const std::string& k) { r.SetString(k, "Installed", "1"); }},
      {"flag of two bytes", [](Registry& r, const std::string& k) { r.SetBinary(k, "ShortcutDirCreated", {1, 0}); }},
      {"empty flag", [](Registry& r, const std::string& k) { r.SetBinary(k, "CreateDesktopShortcut", {}); }},
  };
  for (const auto& c : cases) {
    // Rewrites the whole key, which puts back the value the previous case spoiled.
    ASSERT_TRUE(WriteSettings(state_, 1));
    {
      Registry registry;
      c.spoil(registry, SettingsKey("Coralbay"));
      ASSERT_TRUE(registry.Flush());
    }
    InstallerState read = Fresh();
    std::uint8_t installed = 0;
    EXPECT_FALSE(ReadSettings(read, installed)) << c.name;
  }
  // The longest values that fit still read.
  state_.installPath = "/" + std::string(257, 'p') + "/";
  // 255 characters is one less than the menu name refused above, so the limit lies between the
  // two.
  state_.menuName = std::string(255, 'm');
  ASSERT_TRUE(WriteSettings(state_, 1));
  InstallerState read = Fresh();
  std::uint8_t installed = 0;
  EXPECT_TRUE(ReadSettings(read, installed));
}

// A stored install path that would not name one folder from every working
// folder counts as missing: the uninstaller then deletes nothing, and the
// install starts afresh.
TEST_F(SettingsTest, AnInstallPathThatIsNotAbsoluteAndNormalCountsAsMissing) {
  // The entries are relative paths, a tilde left unexpanded, paths with a dot, dot-dot or doubled
  // slash in them, the bare root and the empty string. Writing them succeeds; it is the read that
  // refuses them and hands back an empty path.
  for (const char* path : {"Games/", "Coralbay", "./Games/", "~/Coralbay/", "/home/u/Coralbay/.",
                           "/home/u/link/../", "/home/u/./Coralbay/", "/home//u/", "/", ""}) {
    state_.installPath = path;
    ASSERT_TRUE(WriteSettings(state_, 1));
    InstallerState read = Fresh();
    std::uint8_t installed = 0;
    EXPECT_FALSE(ReadSettings(read, installed)) << path;
    EXPECT_EQ(read.installPath, "") << path;
  }
  state_.installPath = "/home/u/Coralbay/";
  ASSERT_TRUE(WriteSettings(state_, 1));
  InstallerState read = Fresh();
  std::uint8_t installed = 0;
  EXPECT_TRUE(ReadSettings(read, installed));
}

TEST_F(SettingsTest, NoKeyMeansNoSettingsAndEmptiesThePath) {
  InstallerState read = Fresh();
  // A path left in the state must not survive a failed read, or the caller could act on a folder
  // that no settings name. The installed flag, by contrast, keeps its 9.
  read.installPath = "/left/over/";
  std::uint8_t installed = 9;
  EXPECT_FALSE(ReadSettings(read, installed));
  EXPECT_EQ(read.installPath, "");
  EXPECT_EQ(installed, 9);
}

TEST_F(SettingsTest, KeyNamesInAnotherCaseFindTheSameKey) {
  {
    Registry registry;
    // Both the key and the value name differ in case from what WriteSettings uses. Were case
    // significant, "/old/" could outlive the write beside the new value; the single subkey and the
    // new path below show that it was replaced.
    const std::string key = "software\\TIDEWELL\\coralbay";
    ASSERT_TRUE(registry.CreateKey(key));
    ASSERT_TRUE(registry.SetString(key, "installpath", "/old/"));
    ASSERT_TRUE(registry.Flush());
  }
  ASSERT_TRUE(WriteSettings(state_, 1));

  const Registry registry;
  EXPECT_EQ(registry.SubKeyCount("SOFTWARE\\Tidewell"), 1u);
  EXPECT_EQ(registry.GetString("SOFTWARE\\Tidewell\\Coralbay", "InstallPath"), "/home/player/Coralbay/");
  InstallerState read = Fresh();
  read.brandName = "CORALBAY";
  std::uint8_t installed = 0;
  EXPECT_TRUE(ReadSettings(read, installed));
  EXPECT_EQ(read.installPath, "/home/player/Coralbay/");
}

TEST_F(SettingsTest, RemoveSettingsTakesUninstallEntryBrandAndEmptyCompanyKey) {
  ASSERT_TRUE(WriteSettings(state_, 1));
  {
    Registry registry;
    ASSERT_TRUE(registry.CreateKey(UninstallKey("Coralbay")));
    ASSERT_TRUE(registry.SetString(UninstallKey("Coralbay"), "DisplayName", "Coralbay"));
    ASSERT_TRUE(registry.Flush());
  }
  RemoveSettings(state_);

  const Registry registry;
  EXPECT_FALSE(registry.KeyExists(UninstallKey("Coralbay")));
  EXPECT_FALSE(registry.KeyExists(SettingsKey("Coralbay")));
  EXPECT_FALSE(registry.KeyExists(kCompanyKey));
  // The shared parent of the uninstall entries stays even though its one entry is gone, unlike the
  // company key, which goes once it is empty.
  EXPECT_TRUE(registry.KeyExists(kUninstallKey));
  EXPECT_TRUE(registry.KeyExists("SOFTWARE"));
}

TEST_F(SettingsTest, RemoveSettingsLeavesASecondBrandAndTheCompanyKey) {
  InstallerState other = state_;
  other.brandName = "Seabright";
  ASSERT_TRUE(WriteSettings(other, 1));
  ASSERT_TRUE(WriteSettings(state_, 1));
  {
    Registry registry;
    ASSERT_TRUE(registry.CreateKey(UninstallKey("Seabright")));
    ASSERT_TRUE(registry.CreateKey(UninstallKey("Coralbay")));
    ASSERT_TRUE(registry.Flush());
  }
  RemoveSettings(state_);

  const Registry registry;
  EXPECT_FALSE(registry.KeyExists(SettingsKey("Coralbay")));
  EXPECT_FALSE(registry.KeyExists(UninstallKey("Coralbay")));
  // The company key still holds the second brand, so removing it would take those settings along.
  EXPECT_TRUE(registry.KeyExists(kCompanyKey));
  EXPECT_TRUE(registry.KeyExists(UninstallKey("Seabright")));
  InstallerState read = Fresh();
  read.brandName = "Seabright";
  std::uint8_t installed = 0;
  EXPECT_TRUE(ReadSettings(read, installed));
}

TEST_F(SettingsTest, UnwritableHiveFailsAndNeverLeavesAHalfWrittenKey) {
  // An earlier "Resume Later" left complete settings.
  ASSERT_TRUE(WriteSettings(state_, 0));
  // The bytes are taken while the variable still names the good folder, since HiveFile() follows
  // the variable.
  const std::string before = TestFolder::Read(Registry::HiveFile());

  // Root ignores permissions, so put the hive's folder below a plain file,
  // where no file can ever be made.
  const fs::path blocked = hive_.Write("blocked", "not a folder") / "registry";
  ::setenv("CORALBAY_REGISTRY_DIR", blocked.c_str(), 1);
  state_.installPath = "/elsewhere/";
  EXPECT_FALSE(WriteSettings(state_, 1));
  InstallerState read = Fresh();
  std::uint8_t installed = 9;
  EXPECT_FALSE(ReadSettings(read, installed));

  // The earlier hive is untouched and still reads as it was written.
  ::setenv("CORALBAY_REGISTRY_DIR", hive_.path().c_str(), 1);
  EXPECT_EQ(TestFolder::Read(Registry::HiveFile()), before);
  EXPECT_TRUE(ReadSettings(read, installed));
  EXPECT_EQ(installed, 0);
  EXPECT_EQ(read.installPath, "/home/player/Coralbay/");
}

TEST_F(SettingsTest, UnreadableHiveIsNeitherReadNorWritten) {
  // A directory in the place of the hive file cannot be read or replaced as a file, not even by
  // root.
  fs::create_directories(Registry::HiveFile());
  EXPECT_FALSE(WriteSettings(state_, 1));
  InstallerState read = Fresh();
  std::uint8_t installed = 0;
  EXPECT_FALSE(ReadSettings(read, installed));
  // Removal must give up on such a hive as well; the directory still standing shows that it was
  // neither deleted nor replaced.
  RemoveSettings(state_);
  EXPECT_TRUE(fs::is_directory(Registry::HiveFile()));
}

}  // namespace
}  // namespace install
