#include "install/shell/DesktopMenu.h"

#include "install/platform/AtomicFile.h"
#include "install/platform/FileTree.h"
#include "install/shell/ShellFolders.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVendor = "tidewell-";
// The hicolor sizes the icon is installed in: 48 is the one every theme
// lookup falls back to, the others keep it sharp in lists and launchers.
constexpr std::array<int, 3> kIconSizes = {32, 48, 128};
// A tool that has not finished by then is stuck; the install goes on.
constexpr int kToolTimeoutMs = 60'000;

// FNV-1a: short, stable across runs and builds.
std::uint32_t NameHash(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

bool IsAsciiAlphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// One part of a desktop-file id: no '.', which the tools cut names at, and
// nothing a shell word or a file name could trip over.
std::string IdPart(std::string_view text) {
  std::string part;
  bool plain = true;
  for (char c : text) {
    if (IsAsciiAlphanumeric(c)) {
      part += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      continue;
    }
    if (c != ' ' && c != '-' && c != '_') plain = false;
    if (!part.empty() && part.back() != '-') part += '-';
  }
  while (!part.empty() && part.back() == '-') part.pop_back();
  if (!plain || part.empty()) {
    char hash[9];
    std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(NameHash(text)));
    part += (part.empty() ? "" : "-") + std::string(hash);
  }
  return part;
}

// A desktop-entry string value: backslash and line ends escaped.
std::string EntryValue(std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Runs one of the xdg-utils tools for this user, with the data and config
// folders this installer uses spelled out, and says how it went.
ToolResult RunTool(const char* program, const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_DATA_HOME", QString::fromStdString(DataHome().string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(ConfigHome().string()));
  tool.setProcessEnvironment(environment);
  tool.setWorkingDirectory("/");
  tool.start(program, arguments);
  if (!tool.waitForStarted(kToolTimeoutMs)) return {false, std::string(program) + " could not be started"};
  if (!tool.waitForFinished(kToolTimeoutMs)) {
    tool.kill();
    tool.waitForFinished();
    return {false, std::string(program) + " did not finish"};
  }
  if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0) return {true, {}};
  // The tool's own words say best what went wrong: its last line.
  const QStringList said = QString::fromLocal8Bit(tool.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  if (!said.isEmpty()) return {false, said.back().trimmed().toStdString()};
  return {false, std::string(program) + " ended with status " + std::to_string(tool.exitCode())};
}

// A private folder for the files a tool copies into place; removed with
// the object.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The tools split paths at blanks: a plain /tmp folder, whatever TMPDIR says.
    char pattern[] = "/tmp/coralbay-menu-XXXXXX";
    if (::mkdtemp(pattern)) path_ = pattern;
  }
  ~ScratchFolder() {
    if (!path_.empty()) DeleteTree(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  fs::path PathOf(std::string_view name) const { return path_ / std::string(name); }
  // Writes `name` with `content`; its path, or empty on failure.
  fs::path Write(std::string_view name, std::string_view content) const {
    const fs::path file = path_ / std::string(name);
    return WriteFileAtomically(file, content) ? file : fs::path();
  }

 private:
  fs::path path_;
};

}  // namespace

MenuFiles MenuFilesFor(std::string_view brand, std::string_view menuName) {
  const std::string vendor(kVendor);
  const std::string brandPart = IdPart(brand);
  // An empty menu name puts the entries straight into the menu, no submenu.
  return {menuName.empty() ? std::string() : vendor + IdPart(menuName) + ".directory", vendor + brandPart + ".desktop",
          vendor + "uninstall-" + brandPart + ".desktop", vendor + brandPart};
}

std::optional<std::string> MenuNameError(std::string_view menuName) {
  if (menuName.find('/') == std::string_view::npos) return std::nullopt;
  return "The menu name " + std::string(menuName) +
         " contains a \"/\".\r\nA menu folder has one level: please choose a name without \"/\".";
}

std::string DirectoryEntryText(std::string_view menuName) {
  return "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" + EntryValue(menuName) + "\nIcon=applications-games\n";
}

ToolResult InstallMenu(const MenuFiles& files, std::string_view menuName, std::string_view clientEntry,
                       std::string_view uninstallEntry) {
  ScratchFolder scratch;
  if (!scratch.ok()) return {false, "no temporary folder for the menu files"};
  QStringList arguments = {"install", "--mode", "user"};
  const auto add = [&](std::string_view name, std::string_view content) {
    const fs::path file = scratch.Write(name, content);
    arguments << Q(file.string());
    return !file.empty();
  };
  if ((!files.directory.empty() && !add(files.directory, DirectoryEntryText(menuName))) ||
      !add(files.client, clientEntry) || !add(files.uninstall, uninstallEntry)) {
    return {false, "the menu files could not be written"};
  }
  return RunTool("xdg-desktop-menu", arguments);
}

ToolResult UninstallMenu(const MenuFiles& files) {
  // Bare names: the tool matches them against the merge file's entries.
  QStringList arguments = {"uninstall", "--mode", "user"};
  if (!files.directory.empty()) arguments << Q(files.directory);
  arguments << Q(files.client) << Q(files.uninstall);
  return RunTool("xdg-desktop-menu", arguments);
}

ToolResult InstallMenuIcon(const QImage& image, std::string_view name) {
  if (image.isNull()) return {false, "no icon picture"};
  ScratchFolder scratch;
  if (!scratch.ok()) return {false, "no temporary folder for the icon"};
  ToolResult result{true, {}};
  for (const int size : kIconSizes) {
    const QImage scaled = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const fs::path file = scratch.PathOf(std::string(name) + "-" + std::to_string(size) + ".png");
    if (!scaled.save(QString::fromStdString(file.string()), "PNG")) {
      return {false, "the icon could not be written"};
    }
    const bool last = size == kIconSizes.back();
    // The icon cache is brought up to date once, after the last size.
    QStringList arguments = {"install", "--mode", "user", "--context", "apps", "--size", QString::number(size)};
    if (!last) arguments << "--noupdate";
    arguments << QString::fromStdString(file.string()) << Q(name);
    result = RunTool("xdg-icon-resource", arguments);
    if (!result.ok) return result;
  }
  return result;
}

void UninstallMenuIcon(std::string_view name) {
  for (const int size : kIconSizes) {
    const bool last = size == kIconSizes.back();
    QStringList arguments = {"uninstall", "--mode", "user", "--context", "apps", "--size", QString::number(size)};
    if (!last) arguments << "--noupdate";
    arguments << Q(name);
    RunTool("xdg-icon-resource", arguments);
  }
}

fs::path DesktopEntryFile(std::string_view id) { return DataHome() / "applications" / std::string(id); }

fs::path DirectoryEntryFile(std::string_view id) { return DataHome() / "desktop-directories" / std::string(id); }

fs::path MenuMergeFile(const MenuFiles& files) {
  if (files.directory.empty()) return {};
  const std::string stem = files.directory.substr(0, files.directory.find('.'));
  return ConfigHome() / "menus" / "applications-merged" / ("user-" + stem + ".menu");
}

std::vector<std::string> InstalledMenuNames() {
  std::vector<std::string> names;
  const fs::path folder = DataHome() / "desktop-directories";
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (!file.starts_with(kVendor) || !file.ends_with(".directory")) continue;
    std::ifstream in(it->path());
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("Name=")) continue;
      // The value as DirectoryEntryText wrote it: undo its escapes.
      std::string name;
      for (std::size_t i = 5; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) {
          const char next = line[++i];
          name += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        } else {
          name += line[i];
        }
      }
      names.push_back(std::move(name));
      break;
    }
  }
  return names;
}

}  // namespace install
