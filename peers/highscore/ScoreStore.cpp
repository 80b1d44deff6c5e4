#include "peers/highscore/ScoreStore.h"

#include <sqlite3.h>

#include <optional>

namespace highscore_peer {

namespace {

// Marks a database as this service's ("VHS1"), so that another program's
// database given by mistake is refused instead of written into.
constexpr int kApplicationId = 0x56485331;

std::string Reason(sqlite3* db) { return sqlite3_errmsg(db); }

// Runs sql that returns no rows; false with the reason in *error.
bool Execute(sqlite3* db, const char* sql, std::string* error) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *error = Reason(db);
  return false;
}

// The first column of the first row of sql as text; nothing on an error.
std::optional<std::string> FirstValue(sqlite3* db, const char* sql, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    *error = Reason(db);
    return std::nullopt;
  }
  std::optional<std::string> value;
  const int step = sqlite3_step(statement);
  if (step == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
  } else if (step == SQLITE_DONE) {
    value = "";
  } else {
    *error = Reason(db);
  }
  sqlite3_finalize(statement);
  return value;
}

std::string Column(sqlite3_stmt* statement, int column) {
  const void* bytes = sqlite3_column_blob(statement, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
               : std::string();
}

}  // namespace

std::unique_ptr<ScoreStore> ScoreStore::Open(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<ScoreStore> store(db ? new ScoreStore(db) : nullptr);
  if (opened != SQLITE_OK) {
    *error = db ? Reason(db) : "out of memory";
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  // Reading first: a file that is no database, or is damaged, or belongs to
  // another program, is refused before anything is written to it.
  const auto tables = FirstValue(db, "SELECT count(*) FROM sqlite_schema", error);
  if (!tables) return nullptr;
  const auto id = FirstValue(db, "PRAGMA application_id", error);
  if (!id) return nullptr;
  if (*tables != "0" && *id != std::to_string(kApplicationId)) {
    *error = "not a score database of this service (it holds other tables)";
    return nullptr;
  }
  const auto check = FirstValue(db, "PRAGMA quick_check", error);
  if (!check) return nullptr;
  if (*check != "ok") {
    *error = "the database is damaged: " + *check;
    return nullptr;
  }
  // WAL: a kill at any moment leaves every committed score; FULL makes a
  // commit durable before the reply says "OK database".
  const auto journal = FirstValue(db, "PRAGMA journal_mode=WAL", error);
  if (!journal) return nullptr;
  if (*journal != "wal" && *journal != "memory") {
    *error = "cannot use a write-ahead log (journal mode " + *journal + ")";
    return nullptr;
  }
  const std::string schema =
      "PRAGMA synchronous=FULL;"
      "BEGIN;"
      "CREATE TABLE IF NOT EXISTS scores ("
      "  id INTEGER PRIMARY KEY,"
      "  name BLOB NOT NULL,"
      "  credit INTEGER NOT NULL,"
      "  country BLOB NOT NULL,"
      "  r INTEGER NOT NULL);"
      "CREATE UNIQUE INDEX IF NOT EXISTS scores_once ON scores (name, credit, country, r);"
      "PRAGMA application_id=" + std::to_string(kApplicationId) + ";"
      "COMMIT;";
  if (!Execute(db, schema.c_str(), error)) return nullptr;
  return store;
}

ScoreStore::~ScoreStore() { sqlite3_close_v2(db_); }

ScoreStore::Added ScoreStore::Add(const Score& score, std::string* error) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "INSERT INTO scores (name, credit, country, r) VALUES (?, ?, ?, ?)", -1, &statement,
                         nullptr) != SQLITE_OK) {
    *error = Reason(db_);
    return Added::kFailed;
  }
  // Bound as values, never spliced into the text: a name is whatever the
  // client sent.
  sqlite3_bind_blob(statement, 1, score.name.data(), static_cast<int>(score.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 2, score.credit);
  sqlite3_bind_blob(statement, 3, score.country.data(), static_cast<int>(score.country.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(statement, 4, score.r);
  const int step = sqlite3_step(statement);
  const int extended = sqlite3_extended_errcode(db_);
  Added added = Added::kKept;
  if (step != SQLITE_DONE) {
    added = extended == SQLITE_CONSTRAINT_UNIQUE ? Added::kExists : Added::kFailed;
    if (added == Added::kFailed) *error = Reason(db_);
  }
  sqlite3_finalize(statement);
  return added;
}

std::vector<Score> ScoreStore::All() const {
  std::vector<Score> scores;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT name, credit, country, r FROM scores ORDER BY id", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return scores;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    scores.push_back(Score{Column(statement, 0), static_cast<std::uint32_t>(sqlite3_column_int64(statement, 1)),
                           Column(statement, 2), static_cast<std::uint32_t>(sqlite3_column_int64(statement, 3))});
  }
  sqlite3_finalize(statement);
  return scores;
}

}  // namespace highscore_peer
