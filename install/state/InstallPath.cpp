#include "install/state/InstallPath.h"

#include "install/platform/InstallRoot.h"
#include "install/state/InstallerState.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// The normal form of an absolute path without a trailing separator, or
// none for the root or a text too long for the path buffer once the welcome
// dialog adds the separator.
std::optional<std::string> FolderText(const fs::path& absolute) {
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  if (text == "/" || text.size() + 1 >= kPathBuffer) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> AbsoluteInstallPath(std::string_view typed, const fs::path& home) {
  if (typed.empty() || typed.find('\0') != std::string_view::npos) return std::nullopt;
  if (typed.front() == '/') return FolderText(fs::path(std::string(typed)));
  if (home.empty() || !home.is_absolute()) return std::nullopt;
  if (typed == "~") return FolderText(home);
  if (typed.starts_with("~/")) typed.remove_prefix(2);
  return FolderText(home / fs::path(std::string(typed)));
}

std::string UnusableDirectoryText(std::string_view typed) {
  return "Could not use " + std::string(typed) +
         " as the install directory.\r\nPlease enter a full path or a folder below your home folder.";
}

bool IsUsableInstallPath(std::string_view path) {
  return path.size() < kPathBuffer && IsAbsoluteNormalPath(path) && path != "/";
}

}  // namespace install
