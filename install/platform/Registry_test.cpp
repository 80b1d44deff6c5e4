/*
 * Exercises the registry through its public calls, mostly as write, flush and read again. Changes
 * sit in the object's memory until Flush puts them into one hive file, so several tests build a
 * second Registry to see what really reached the disk. Tests based on the fixture work in a
 * temporary folder selected by an environment variable. The later tests cover saves that must fail
 * without harming the existing hive.
 */
#include "install/platform/Registry.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace install {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

// Points the registry at a temporary folder for the test's lifetime.
class RegistryTest : public ::testing::Test {
 protected:
  // The member folder_ is built before this body runs, so its path is ready, and the variable is
  // set before a test body creates its first Registry.
  RegistryTest() { ::setenv("CORALBAY_REGISTRY_DIR", folder_.path().c_str(), 1); }
  // The body runs before folder_ is destroyed, so the variable is gone before the folder it names
  // is deleted.
  ~RegistryTest() override { ::unsetenv("CORALBAY_REGISTRY_DIR"); }
  TestFolder folder_;
};

TEST_F(RegistryTest, HiveLivesInTheOverrideFolder) {
  EXPECT_EQ(Registry::HiveFile(), folder_.path() / "HKEY_LOCAL_MACHINE.ini");
}

// Uses plain TEST because the fixture would set the override and hide the default.
TEST(RegistryDirectory, DefaultsToTheXdgConfigFolder) {
  ::unsetenv("CORALBAY_REGISTRY_DIR");
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-config", 1);
  // A failed EXPECT lets the test run on, so XDG_CONFIG_HOME is still unset below.
  EXPECT_EQ(Registry::RegistryDirectory(), fs::path("/tmp/xdg-config/coralbay-registry"));
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, FreshHiveHoldsTheSystemKeys) {
  Registry registry;
  EXPECT_TRUE(registry.ok());
  EXPECT_TRUE(registry.KeyExists("SOFTWARE"));
  EXPECT_TRUE(registry.KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_FALSE(registry.KeyExists("SOFTWARE\\Tidewell"));
  // Loading alone creates no file; the system keys above exist in memory until a Flush.
  EXPECT_FALSE(fs::exists(Registry::HiveFile()));
}

TEST_F(RegistryTest, ValuesSurviveAFlushWithTheirTypesAndSpellings) {
  // Gathers characters that an INI file could trim, split on or treat as markup: outer blanks,
  // comma, semicolon, quotes, @ and backslash, plus a two-byte UTF-8 letter. The blank after \xA9
  // also ends the hex escape, which would swallow a following hex digit.
  const std::string awkward = " leading blank, commas; \"quotes\" @at \\back\\ and caf\xC3\xA9 ";
  {
    Registry registry;
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
    ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell\\Coralbay", "InstallPath", "/home/p/Coralbay/"));
    ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell\\Coralbay", "MenuName", ""));
    ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell\\Coralbay", "Awkward", awkward));
    // This is text that merely looks like an encoded byte array; it must come back as the same
    // text and not be decoded.
    ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell\\Coralbay", "LooksBinary", "@ByteArray(\\x1)"));
    ASSERT_TRUE(registry.SetBinary("SOFTWARE\\Tidewell\\Coralbay", "Installed", Bytes{1}));
    // A raw newline or equals sign would break a file of name=value lines, and a zero byte would
    // cut a C string short, so these bytes show that binary data is escaped.
    ASSERT_TRUE(registry.SetBinary("SOFTWARE\\Tidewell\\Coralbay", "Raw", Bytes{0, 0xFF, '\n', '='}));
    // Creates the missing parent Empty as well. Leaf has neither values nor subkeys, so the file
    // needs a way to record a key that has nothing to list.
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Empty\\Leaf"));
    ASSERT_TRUE(registry.Flush());
  }
  // The writing object is already destroyed, so whatever this one returns was loaded from the
  // file.
  Registry registry;
  ASSERT_TRUE(registry.ok());
  const char* key = "SOFTWARE\\Tidewell\\Coralbay";
  EXPECT_EQ(registry.GetString(key, "InstallPath"), "/home/p/Coralbay/");
  EXPECT_EQ(registry.GetString(key, "MenuName"), "");
  EXPECT_EQ(registry.GetString(key, "Awkward"), awkward);
  EXPECT_EQ(registry.GetString(key, "LooksBinary"), "@ByteArray(\\x1)");
  EXPECT_EQ(registry.GetBinary(key, "Installed"), Bytes{1});
  EXPECT_EQ(registry.GetBinary(key, "Raw"), (Bytes{0, 0xFF, '\n', '='}));
  EXPECT_TRUE(registry.KeyExists("SOFTWARE\\Empty\\Leaf"));
  // Zero means that the key exists without subkeys; a missing key gives nullopt instead.
  EXPECT_EQ(registry.SubKeyCount("SOFTWARE\\Empty\\Leaf"), 0u);
}

// Stores the same single character once as text and once as bytes. After a reload, the getter of
// the wrong type must answer nullopt rather than convert.
TEST_F(RegistryTest, StringAndBinaryAreKeptApart) {
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell"));
  ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell", "Text", "1"));
  ASSERT_TRUE(registry.SetBinary("SOFTWARE\\Tidewell", "Flag", Bytes{'1'}));
  ASSERT_TRUE(registry.Flush());

  Registry reread;
  EXPECT_EQ(reread.GetBinary("SOFTWARE\\Tidewell", "Text"), std::nullopt);
  EXPECT_EQ(reread.GetString("SOFTWARE\\Tidewell", "Flag"), std::nullopt);
  EXPECT_EQ(reread.GetString("SOFTWARE\\Tidewell", "Text"), "1");
  EXPECT_EQ(reread.GetBinary("SOFTWARE\\Tidewell", "Flag"), Bytes{'1'});
}

TEST_F(RegistryTest, NamesCompareWithoutRegardToCase) {
  {
    Registry registry;
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
    ASSERT_TRUE(registry.SetString("SOFTWARE\\Tidewell\\Coralbay", "InstallPath", "/a/"));
    // Another spelling replaces the value but keeps the first spelling.
    ASSERT_TRUE(registry.SetString("software\\TIDEWELL\\coralBAY", "installpath", "/b/"));
    ASSERT_TRUE(registry.Flush());
  }
  Registry registry;
  EXPECT_EQ(registry.GetString("Software\\tidewell\\CORALBAY", "INSTALLPATH"), "/b/");
  // A count of 1 shows that the differently spelled path found the existing key and did not add a
  // second one beside it.
  EXPECT_EQ(registry.SubKeyCount("SOFTWARE\\Tidewell"), 1u);
  // Lookups ignore case and so cannot reveal which spelling was stored; the raw file can, since
  // find is case-sensitive.
  const std::string file = TestFolder::Read(Registry::HiveFile());
  EXPECT_NE(file.find("Tidewell"), std::string::npos);
  EXPECT_NE(file.find("InstallPath"), std::string::npos);
  EXPECT_EQ(file.find("installpath"), std::string::npos);
}

// Deletion goes from the leaf upwards: the parent is refused while Coralbay exists and accepted
// once its count is 0. After that its own count is nullopt, because the key is gone.
TEST_F(RegistryTest, DeleteKeyOnlyWhenItHasNoSubKeys) {
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
  EXPECT_FALSE(registry.DeleteKey("SOFTWARE\\Tidewell"));
  EXPECT_FALSE(registry.DeleteKey("SOFTWARE\\Tidewell\\Missing"));
  EXPECT_TRUE(registry.DeleteKey("software\\tidewell\\coralbay"));
  EXPECT_EQ(registry.SubKeyCount("SOFTWARE\\Tidewell"), 0u);
  EXPECT_TRUE(registry.DeleteKey("SOFTWARE\\Tidewell"));
  EXPECT_EQ(registry.SubKeyCount("SOFTWARE\\Tidewell"), std::nullopt);
}

TEST_F(RegistryTest, RejectsBadNamesAndMissingKeys) {
  Registry registry;
  EXPECT_FALSE(registry.CreateKey(""));
  // The escaped text holds two backslashes in a row, which leaves an empty name between them.
  EXPECT_FALSE(registry.CreateKey("SOFTWARE\\\\Tidewell"));
  EXPECT_FALSE(registry.CreateKey("SOFTWARE\\Tide/well"));
  // SetString does not create a missing key; CreateKey has to come first.
  EXPECT_FALSE(registry.SetString("SOFTWARE\\Missing", "Name", "x"));
  // SOFTWARE exists in a fresh hive, so this refusal and the next two come from the value name
  // alone: empty, containing a slash, or the refused name .KEY.
  EXPECT_FALSE(registry.SetString("SOFTWARE", "", "x"));
  EXPECT_FALSE(registry.SetString("SOFTWARE", "a/b", "x"));
  EXPECT_FALSE(registry.SetString("SOFTWARE", ".KEY", "x"));
}

TEST_F(RegistryTest, UnwritableFolderFailsAndChangesNothing) {
  {
    Registry registry;
    ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell"));
    ASSERT_TRUE(registry.Flush());
  }
  // Taken while the variable still names the good folder, because HiveFile follows the variable.
  const std::string before = TestFolder::Read(Registry::HiveFile());
  // A file where the folder should be: no folder can be made there, even for root.
  const fs::path blocked = folder_.Write("blocked", "a file") / "registry";
  ::setenv("CORALBAY_REGISTRY_DIR", blocked.c_str(), 1);
  Registry registry;
  // Succeeds even though the folder cannot exist, since creating a key touches memory only; the
  // failure shows up at Flush.
  ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
  EXPECT_FALSE(registry.Flush());
  // Spells out the path because HiveFile now points into the blocked place.
  EXPECT_EQ(TestFolder::Read(folder_.path() / "HKEY_LOCAL_MACHINE.ini"), before);
}

// A process killed while it wrote the hive leaves its temporary beside it;
// the next save clears it.
TEST_F(RegistryTest, ASaveClearsTheTemporaryAKilledSaveLeft) {
  const fs::path hive = Registry::HiveFile();
  fs::create_directories(hive.parent_path());
  // The leftover has the hive's full file name plus a dot and six characters:
  // HKEY_LOCAL_MACHINE.ini.aB3dE9.
  const fs::path stale = hive.parent_path() / (hive.filename().string() + ".aB3dE9");
  // Has the same ending but a different stem, so a cleanup that matched on the ending alone would
  // wrongly delete it.
  const fs::path other = hive.parent_path() / "notes.aB3dE9";
  { std::ofstream(stale) << "[half a hive"; }
  { std::ofstream(other) << "someone else's"; }
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
  ASSERT_TRUE(registry.Flush());
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(RegistryTest, UnreadableHiveIsNeverWrittenOver) {
  // A folder where the hive file should be cannot be read as a hive.
  fs::create_directories(Registry::HiveFile() / "kept");
  Registry registry;
  EXPECT_FALSE(registry.ok());
  // After a failed load the object does not know what the hive holds, so saving would replace
  // unknown content; Flush must refuse.
  EXPECT_FALSE(registry.Flush());
  EXPECT_TRUE(fs::is_directory(Registry::HiveFile() / "kept"));
}

TEST_F(RegistryTest, FlushLeavesNoTemporaryFiles) {
  Registry registry;
  ASSERT_TRUE(registry.CreateKey("SOFTWARE\\Tidewell"));
  ASSERT_TRUE(registry.Flush());
  // The second save replaces an existing file, whereas the first one created it; neither may leave
  // anything extra in the folder.
  ASSERT_TRUE(registry.Flush());
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder_.path())) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<fs::path>{"HKEY_LOCAL_MACHINE.ini"});
}

// Two objects on one hive: the one that saves second would drop the first
// one's writes, so its Flush fails and the file keeps the first save.
TEST_F(RegistryTest, FlushFailsWhenTheHiveChangedSinceItWasLoaded) {
  // Both objects load while no hive file exists, so for the second one the change is that a file
  // has appeared.
  Registry first;
  Registry second;
  ASSERT_TRUE(first.CreateKey("SOFTWARE\\Tidewell\\Coralbay"));
  ASSERT_TRUE(first.SetString("SOFTWARE\\Tidewell\\Coralbay", "InstallPath", "/opt/a/"));
  ASSERT_TRUE(first.Flush());
  ASSERT_TRUE(second.CreateKey("SOFTWARE\\Tidewell\\Other"));
  EXPECT_FALSE(second.Flush());
  EXPECT_TRUE(first.Flush());  // its own save is no change to it

  const Registry reread;
  EXPECT_EQ(reread.GetString("SOFTWARE\\Tidewell\\Coralbay", "InstallPath"), "/opt/a/");
  EXPECT_FALSE(reread.KeyExists("SOFTWARE\\Tidewell\\Other"));

  // A hive file removed or replaced from outside counts as a change too.
  Registry third;
  // The removal happens after third was loaded. Flush must not treat the missing file as a fresh
  // start and write its old copy back.
  ASSERT_TRUE(fs::remove(Registry::HiveFile()));
  EXPECT_FALSE(third.Flush());
}

}  // namespace
}  // namespace install
