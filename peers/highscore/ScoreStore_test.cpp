/*
 * Runs ScoreStore against real SQLite databases, in memory and in files, and checks what it keeps,
 * what it calls a duplicate and what it refuses to open. The fixture gives each test an empty
 * folder and an Open helper that reports the store's reason on failure. The refusal test also
 * writes to SQLite directly, to build databases that ScoreStore must then judge by their bytes
 * alone.
 */
#include "peers/highscore/ScoreStore.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace highscore_peer {
namespace {

namespace fs = std::filesystem;
using Added = ScoreStore::Added;

// Compares the same four fields that decide whether a score counts as kept before. The string
// comparison covers the full length, so bytes after an embedded NUL count too.
bool operator==(const Score& a, const Score& b) {
  return a.name == b.name && a.credit == b.credit && a.country == b.country && a.r == b.r;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the caller opens the file.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's own, removed at its end.
class ScoreStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep test processes that run at the same time out of each
    // other's folders.
    folder_ = fs::temp_directory_path() / ("score-store-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Returns null after a recorded failure, so callers still have to ASSERT on the store before
  // using it.
  std::unique_ptr<ScoreStore> Open(const fs::path& path) {
    std::string error;
    auto store = ScoreStore::Open(path, &error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  fs::path folder_;
};

TEST_F(ScoreStoreTest, KeepsEachScoreOnceWithItsBytes) {
  for (const std::string& path : {std::string(ScoreStore::kInMemory), (folder_ / "scores.db").string()}) {
    const auto store = Open(path);
    ASSERT_TRUE(store);
    std::string error;
    // The name with a NUL inside is built with its length, 3, since a plain literal would end at
    // the NUL and lose the b.
    const Score scores[] = {
        {"Jo Ann", 5000, "United States", 42},
        {"Zo\xEB", 2000, "C\xF4te d'Ivoire", 1},  // Windows-1252 bytes, kept as they are
        {"", 4294967295u, "Chad", 100000000},     // an empty name, the largest numbers
        {std::string("a\0b", 3), 1000, "Chad", 7},
        {"Jo Ann", 5000, "United States", 43},    // differs in r only
    };
    for (const Score& score : scores) EXPECT_EQ(store->Add(score, &error), Added::kKept) << error;
    EXPECT_EQ(store->Add(scores[0], &error), Added::kExists);
    EXPECT_EQ(store->Add(scores[2], &error), Added::kExists);
    EXPECT_EQ(store->Add({"Robert'); DROP TABLE scores;--", 1000, "Chad", 9}, &error), Added::kKept);
    const std::vector<Score> all = store->All();
    // Five scores from the array plus the quoted SQL one make six; the two repeated Adds must have
    // left no rows.
    ASSERT_EQ(all.size(), 6u) << path;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(all[i] == scores[i]) << path << " " << i;
  }
}

TEST_F(ScoreStoreTest, ScoresOutliveTheStoreAndStillCountAsKept) {
  const fs::path path = folder_ / "scores.db";
  std::string error;
  {
    // The inner block destroys this store before the path is opened again, so what the second
    // store finds came from the file.
    const auto store = Open(path);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->Add({"Ann", 1000, "Chad", 1}, &error), Added::kKept);
  }
  const auto reopened = Open(path);
  ASSERT_TRUE(reopened);
  ASSERT_EQ(reopened->All().size(), 1u);
  EXPECT_EQ(reopened->All()[0].name, "Ann");
  EXPECT_EQ(reopened->Add({"Ann", 1000, "Chad", 1}, &error), Added::kExists);
}

TEST_F(ScoreStoreTest, ADatabaseItCannotUseIsRefusedAndLeftAsItIs) {
  // A score database with enough scores to span many pages, filled in one
  // transaction.
  const fs::path good = folder_ / "good.db";
  // The temporary store creates the scores table and is gone at the end of the statement, before
  // SQLite opens the file directly.
  ASSERT_TRUE(Open(good));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(good.c_str(), &db), SQLITE_OK);
    // Each name is 100 letters n followed by i, so 2000 rows exceed 200 KB and no two collide in
    // the unique index. The checkpoint moves the WAL into the main file; without it ReadFile could
    // miss the rows.
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                           "INSERT INTO scores (name, credit, country, r) "
                           "SELECT printf('%.100c%d', 'n', i), 1000 + i, 'Chad', i FROM n;"
                           "PRAGMA wal_checkpoint(TRUNCATE);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const std::string goodBytes = ReadFile(good);
  ASSERT_GT(goodBytes.size(), 64u * 1024);

  // The fixed seed yields the same noise and damage on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(8192, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  // The pages after the first overwritten with noise.
  std::string damaged = goodBytes;
  // Bytes 0 to 4095 stay intact, so the file still starts as a valid SQLite database. A step of
  // 997 then hits every further 4096 bytes at least four times: 4096, 5093, 6090, 7087, 8084 and
  // so on.
  for (std::size_t i = 4096; i < damaged.size(); i += 997) damaged[i] = static_cast<char>(random());
  // Another program's database.
  const fs::path other = folder_ / "other.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE mail (body TEXT); INSERT INTO mail VALUES ('hello');", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"noise", noise},
      {"a text file", "name,credit\nAnn,1000\n"},
      {"damaged pages", damaged},
      {"another program's database", ReadFile(other)},
  };
  for (const auto& c : cases) {
    const fs::path path = folder_ / "scores.db";
    WriteFile(path, c.bytes);
    std::string error;
    EXPECT_FALSE(ScoreStore::Open(path, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(ReadFile(path), c.bytes) << c.what << ": the file was changed";
    fs::remove(path);
  }
  std::string error;
  // Open makes a missing file but not a missing folder.
  EXPECT_FALSE(ScoreStore::Open((folder_ / "no-such-folder" / "scores.db").string(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace highscore_peer
