#pragma once

// The scores the high-score service keeps, in an SQLite database: a WAL
// journal, one transaction per accepted score (durable when Add returns),
// and a unique index that keeps the same score from being kept twice. Not
// safe for use from two threads at once; the service holds its lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace highscore_peer {

// A score the service accepted. Name and country are the bytes the game sent
// (Windows-1252).
struct Score {
  std::string name;
  std::uint32_t credit = 0;
  std::string country;
  std::uint32_t r = 0;
};

class ScoreStore {
 public:
  // The database name that keeps the scores in memory, until the store ends.
  static constexpr char kInMemory[] = ":memory:";

  // Opens the score database at path, making it when the file is missing.
  // Nothing when the file is not a score database, is damaged or cannot be
  // opened, with the reason in *error; such a file is left as it is.
  static std::unique_ptr<ScoreStore> Open(const std::string& path, std::string* error);

  ~ScoreStore();
  ScoreStore(const ScoreStore&) = delete;
  ScoreStore& operator=(const ScoreStore&) = delete;

  enum class Added {
    kKept,    // in the database, on disk for a file
    kExists,  // the same score (all four fields) was kept before
    kFailed,  // the database could not take it; *error tells why
  };
  // Keeps score in a transaction of its own.
  Added Add(const Score& score, std::string* error);

  // Every kept score, in the order they were kept.
  std::vector<Score> All() const;

 private:
  explicit ScoreStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // owned
};

}  // namespace highscore_peer
