#include "install/state/InstallPath.h"

#include "install/platform/InstallRoot.h"
#include "install/state/InstallerState.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// The normal form of an absolute path without a trailing separator, of any
// length.
std::string NormalFolderText(const fs::path& absolute) {
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

// The folder typed names, of any length, or none.
std::optional<std::string> TypedFolder(std::string_view typed, const fs::path& home) {
  if (typed.empty() || typed.find('\0') != std::string_view::npos) return std::nullopt;
  if (typed.front() == '/') return NormalFolderText(fs::path(std::string(typed)));
  if (home.empty() || !home.is_absolute()) return std::nullopt;
  if (typed == "~") return NormalFolderText(home);
  if (typed.starts_with("~/")) typed.remove_prefix(2);
  return NormalFolderText(home / fs::path(std::string(typed)));
}

}  // namespace

std::optional<std::string> AbsoluteInstallPath(std::string_view typed, const fs::path& home) {
  std::optional<std::string> folder = TypedFolder(typed, home);
  // None for the root, or a text too long for the path buffer once the
  // welcome dialog adds the separator.
  if (!folder || *folder == "/" || folder->size() > kMaxInstallPathLength) return std::nullopt;
  return folder;
}

std::string UnusableDirectoryText(std::string_view typed, const fs::path& home) {
  if (const std::optional<std::string> folder = TypedFolder(typed, home);
      folder && folder->size() > kMaxInstallPathLength) {
    return "The install directory is too long: " + std::to_string(folder->size()) +
           " characters.\r\nPlease choose a directory of at most " + std::to_string(kMaxInstallPathLength) +
           " characters.";
  }
  return "Could not use " + std::string(typed) +
         " as the install directory.\r\nPlease enter a full path or a folder below your home folder.";
}

bool IsUsableInstallPath(std::string_view path) {
  return path.size() < kPathBuffer && IsAbsoluteNormalPath(path) && path != "/";
}

}  // namespace install
