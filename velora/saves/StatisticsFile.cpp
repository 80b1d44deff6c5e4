/*
 * Finds, reads and writes the statistics file. Loading never reports a problem but falls back to
 * fresh statistics, while storing returns the reason for a failure. An empty path from
 * StatisticsFilePath means there is no place for the file, and both functions accept it.
 */
#include "velora/saves/StatisticsFile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velora/saves/ReplaceFileAtomically.h"

namespace fs = std::filesystem;

namespace {

// Far above any real statistics file: a larger one is not ours.
constexpr std::uintmax_t kLargestFile = 64 * 1024;

fs::path HomeFolder() {
  // A relative HOME is passed over like a missing one, and the user database is asked instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) return user->pw_dir;
  return {};
}

}  // namespace

fs::path StatisticsFilePath() {
  fs::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg == '/') {
    state = xdg;
  } else {
    const fs::path home = HomeFolder();
    if (home.empty()) return {};
    state = home / ".local" / "state";
  }
  return state / "velora" / "statistics";
}

TGameStatistics LoadStatistics(const fs::path& path) {
  std::error_code error;
  // On an error file_size returns the largest possible value, so a file that vanishes after the
  // first check is also turned away here.
  if (path.empty() || !fs::is_regular_file(path, error) || fs::file_size(path, error) > kLargestFile) return {};
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.good() && !file.eof()) return {};
  return ParseStatistics(text).value_or(TGameStatistics{});
}

std::optional<std::string> StoreStatistics(const fs::path& path, const TGameStatistics& statistics) {
  if (path.empty()) return "There is no folder for the statistics file.";
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  if (error) return "Cannot make the folder \"" + path.parent_path().string() + "\". " + error.message();
  return ReplaceFileAtomically(path, FormatStatistics(statistics));
}
