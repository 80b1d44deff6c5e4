/*
 * Checks where the statistics file is placed, that stored statistics load back, and how damaged
 * files and failed writes are handled. The tests that touch the disk work in a temporary folder
 * made by the fixture, so the player's own file is not involved. The path test changes environment
 * variables of the whole process and puts them back at its end.
 */
#include "velora/saves/StatisticsFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives each test a new, empty folder and removes it with its contents afterwards.
class StatisticsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so it needs a writable string, which then
    // holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "velora-statistics-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Differs from fresh statistics, so a load that wrongly fell back to the defaults would show up
  // in a comparison.
  static TGameStatistics SomeHands() {
    TGameStatistics statistics;
    statistics.RecordHand(5, 1, 5, 0);
    statistics.RecordHand(1, 0, 0, 1234);
    statistics.RecordBonusWin(5);
    return statistics;
  }

  fs::path folder_;
};

TEST_F(StatisticsFileTest, TheFolderFollowsXdgStateHomeAndFallsBackToTheHomeFolder) {
  const char* oldState = std::getenv("XDG_STATE_HOME");
  const char* oldHome = std::getenv("HOME");
  // Copied because the pointers from getenv may become invalid once setenv or unsetenv changes the
  // variables.
  const std::string keptState = oldState ? oldState : "";
  const std::string keptHome = oldHome ? oldHome : "";

  ::setenv("XDG_STATE_HOME", "/somewhere/state", 1);
  EXPECT_EQ(StatisticsFilePath(), fs::path("/somewhere/state/velora/statistics"));
  ::setenv("HOME", "/home/player", 1);
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(StatisticsFilePath(), fs::path("/home/player/.local/state/velora/statistics"));
  ::setenv("XDG_STATE_HOME", "relative/state", 1);  // not absolute: ignored
  EXPECT_EQ(StatisticsFilePath(), fs::path("/home/player/.local/state/velora/statistics"));

  if (oldState) ::setenv("XDG_STATE_HOME", keptState.c_str(), 1); else ::unsetenv("XDG_STATE_HOME");
  if (oldHome) ::setenv("HOME", keptHome.c_str(), 1); else ::unsetenv("HOME");
}

TEST_F(StatisticsFileTest, StoredStatisticsLoadBackAndTheFolderIsMade) {
  const fs::path path = folder_ / "state" / "velora" / "statistics";
  EXPECT_EQ(LoadStatistics(path), TGameStatistics());  // nothing stored yet
  ASSERT_EQ(StoreStatistics(path, SomeHands()), std::nullopt);
  EXPECT_EQ(LoadStatistics(path), SomeHands());
  // Replaced, not appended to, and no temporary left beside it.
  ASSERT_EQ(StoreStatistics(path, TGameStatistics()), std::nullopt);
  EXPECT_EQ(LoadStatistics(path), TGameStatistics());
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StatisticsFileTest, ADamagedFileGivesFreshStatisticsAndIsReplacedByTheNextStore) {
  const fs::path path = folder_ / "statistics";
  const std::string good = FormatStatistics(SomeHands());
  // In order: an empty file, one cut short by 9 bytes, binary data, a valid file with an extra
  // line, and one above the 64 KiB limit. The explicit length 9 keeps the leading zero byte, which
  // would otherwise end the string at once.
  for (const std::string& damaged :
       {std::string(), good.substr(0, good.size() - 9), std::string("\x00\x01garbage", 9), good + "hands 7\n",
        std::string(100 * 1024, 'x')}) {
    Write(path, damaged);
    EXPECT_EQ(LoadStatistics(path), TGameStatistics());
  }
  fs::remove(path);
  fs::create_directory(path);  // a folder where the file should be
  EXPECT_EQ(LoadStatistics(path), TGameStatistics());
  fs::remove(path);

  Write(path, "velora statistics 1\nhands x\n");
  ASSERT_EQ(StoreStatistics(path, SomeHands()), std::nullopt);
  // Compares the raw bytes, so any remains of the damaged text would be noticed.
  EXPECT_EQ(Read(path), good);
}

TEST_F(StatisticsFileTest, AStoreThatCannotWriteReportsItAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const fs::path path = folder_ / "statistics";
  ASSERT_EQ(StoreStatistics(path, SomeHands()), std::nullopt);
  // Without write permission on the folder no file can be created or renamed in it, though the old
  // one stays readable.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  const auto error = StoreStatistics(path, TGameStatistics());
  // Restored before the assertions: a failing ASSERT leaves the test at once, and TearDown could
  // not empty a read-only folder.
  fs::permissions(folder_, fs::perms::owner_all);
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(path.string()), std::string::npos);
  EXPECT_EQ(LoadStatistics(path), SomeHands());
}

TEST_F(StatisticsFileTest, AFileInThePlaceOfTheFolderIsReported) {
  Write(folder_ / "velora", "not a folder");
  // The parent path names a regular file, so the store already fails at making the folder.
  const auto error = StoreStatistics(folder_ / "velora" / "statistics", SomeHands());
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("velora"), std::string::npos);
}

}  // namespace
