/*
 * Finds the user's home, data, configuration, menu and desktop folders from the environment, the
 * password database and user-dirs.dirs. An empty path from HomeFolder means "unknown" and is
 * passed on by DataHome and ConfigHome, so callers test for it before appending to it. Nothing is
 * cached: a changed variable counts from the next call.
 */
#include "install/shell/ShellFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// An environment variable's value when it is set to an absolute path.
std::optional<fs::path> AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  // A relative value counts as unset, so the caller's fallback applies.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

std::string ReadWholeFile(const fs::path& file) {
  // A file that cannot be opened reads as empty text, which names no desktop folder.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `folder` as text with one trailing separator.
std::string WithSeparator(const fs::path& folder) {
  std::string text = folder.lexically_normal().string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

}  // namespace

fs::path HomeFolder() {
  if (auto home = AbsoluteFromEnvironment("HOME")) return *home;
  // The entry lies in storage the C library may reuse; the returned path holds its own copy.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
    return entry->pw_dir;
  }
  return {};
}

fs::path DataHome() {
  const fs::path home = HomeFolder();
  // Checked first, so the result is empty without a home folder even if XDG_DATA_HOME is absolute.
  if (home.empty()) return {};
  return AbsoluteFromEnvironment("XDG_DATA_HOME").value_or(home / ".local" / "share");
}

fs::path ConfigHome() {
  const fs::path home = HomeFolder();
  if (home.empty()) return {};
  return AbsoluteFromEnvironment("XDG_CONFIG_HOME").value_or(home / ".config");
}

std::optional<fs::path> DesktopFolderFromUserDirs(std::string_view userDirs, const fs::path& home) {
  std::istringstream lines{std::string(userDirs)};
  std::optional<fs::path> desktop;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR=\"";
    // The key includes the opening quote, so an unquoted value does not match.
    if (std::string_view(line).substr(start, kKey.size()) != kKey) continue;
    std::string value;
    bool closed = false;
    for (std::size_t i = start + kKey.size(); i < line.size(); ++i) {
      // The character after a backslash is taken literally and skipped, so \" does not close the
      // value.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    if (!closed) continue;
    // The last valid line wins, as a shell sourcing the file would have it.
    constexpr std::string_view kHome = "$HOME";
    if (value == kHome) {
      desktop = home;
    } else if (value.starts_with("$HOME/")) {
      // Cuts "$HOME/" with its slash: "$HOME/Desktop" leaves "Desktop". With the slash kept,
      // operator/ would see an absolute path and drop `home`.
      desktop = home / value.substr(kHome.size() + 1);
    } else if (value.starts_with('/')) {
      desktop = fs::path(value);
    }
  }
  return desktop;
}

void GetShellFolders(std::string& startMenu, std::string& desktop) {
  startMenu.clear();
  desktop.clear();
  const fs::path home = HomeFolder();
  if (home.empty()) return;

  const fs::path applications = DataHome() / "applications";
  std::error_code error;
  // The error code keeps a failure from throwing; startMenu is filled either way.
  fs::create_directories(applications, error);
  startMenu = WithSeparator(applications);

  const std::optional<fs::path> named = DesktopFolderFromUserDirs(ReadWholeFile(ConfigHome() / "user-dirs.dirs"), home);
  desktop = WithSeparator(named.value_or(home / "Desktop"));
}

std::optional<fs::path> MenuFolder(const fs::path& startMenu, std::string_view menuName) {
  std::string name(menuName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // Tested after '\' became '/', so "\etc" is caught as "/etc".
  const bool driveLetter = name.size() >= 2 && name[1] == ':' &&
                           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  if (name.starts_with('/') || driveLetter) return std::nullopt;
  fs::path folder = startMenu;
  std::istringstream levels(name);
  for (std::string level; std::getline(levels, level, '/');) {
    // Whole levels are compared: "a..b" passes, but "a/../b" is refused although it would stay
    // inside.
    if (level == "..") return std::nullopt;
    if (!level.empty() && level != ".") folder /= level;
  }
  // Appending an empty path adds the final separator: "/m/Coralbay" becomes "/m/Coralbay/".
  return folder / "";
}

}  // namespace install
