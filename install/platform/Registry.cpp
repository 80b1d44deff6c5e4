#include "install/platform/Registry.h"

#include "install/platform/AsciiCase.h"
#include "install/platform/AtomicFile.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace install {

namespace fs = std::filesystem;

namespace {

// A key that holds neither values nor sub-keys is kept in the INI file by this
// entry, since QSettings keeps no empty groups. No value may take its name.
constexpr std::string_view kKeyMarker = ".key";

constexpr std::string_view kHiveName = "HKEY_LOCAL_MACHINE";

// The keys a fresh Windows hive already has and the installer opens without
// creating them.
constexpr std::string_view kSystemKeys[] = {
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall",
};

// Registry names compare without regard to case.
std::string Folded(std::string_view name) { return AsciiLower(name); }

// Splits "A\\B\\C" into its levels; nothing when a level is empty or holds a
// '/', which the INI file uses as its own separator.
std::optional<std::vector<std::string_view>> Levels(std::string_view path) {
  std::vector<std::string_view> levels;
  while (true) {
    const std::size_t cut = path.find('\\');
    const std::string_view level = path.substr(0, cut);
    if (level.empty() || level.find('/') != std::string_view::npos) return std::nullopt;
    levels.push_back(level);
    if (cut == std::string_view::npos) return levels;
    path.remove_prefix(cut + 1);
  }
}

bool ValidValueName(std::string_view name) {
  return !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
         Folded(name) != kKeyMarker;
}

// The hive file's bytes into bytes (none when there is no file). False when
// the file exists but cannot be read.
bool ReadHiveBytes(const fs::path& file, std::optional<std::string>& bytes) {
  bytes.reset();
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return errno == ENOENT;
  struct stat status {};
  bool readable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  std::string content;
  char piece[4096];
  while (readable) {
    const ssize_t got = ::read(descriptor, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      readable = got == 0;
      break;
    }
    content.append(piece, static_cast<std::size_t>(got));
  }
  ::close(descriptor);
  if (readable) bytes = std::move(content);
  return readable;
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

fs::path Registry::RegistryDirectory() {
  if (const char* dir = std::getenv("CORALBAY_REGISTRY_DIR"); dir && *dir) return dir;
  fs::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    config = ".config";
  }
  return config / "coralbay-registry";
}

fs::path Registry::HiveFile() {
  return RegistryDirectory() / (std::string(kHiveName) + ".ini");
}

Registry::Registry() { ok_ = Load(); }

bool Registry::Load() {
  const fs::path file = HiveFile();
  for (std::string_view key : kSystemKeys) CreateKey(key);
  if (!ReadHiveBytes(file, loaded_)) return false;
  if (!loaded_) return true;
  QSettings settings(QString::fromStdString(file.string()), QSettings::IniFormat);
  if (settings.status() != QSettings::NoError) return false;
  for (const QString& entry : settings.allKeys()) {
    QStringList levels = entry.split('/');
    const std::string valueName = levels.takeLast().toStdString();
    std::string path = levels.join('\\').toStdString();
    if (!CreateKey(path)) continue;
    if (Folded(valueName) == kKeyMarker) continue;
    const QVariant stored = settings.value(entry);
    Value value;
    value.name = valueName;
    if (stored.typeId() == QMetaType::QByteArray) {
      const QByteArray bytes = stored.toByteArray();
      value.type = ValueType::Binary;
      value.data.assign(bytes.begin(), bytes.end());
    } else {
      // A hand-edited value with commas reads back as a list: keep its text.
      const QByteArray text = stored.typeId() == QMetaType::QStringList
                                  ? stored.toStringList().join(',').toUtf8()
                                  : stored.toString().toUtf8();
      value.data.assign(text.begin(), text.end());
    }
    SetValue(path, valueName, std::move(value));
  }
  return true;
}

const Registry::Key* Registry::Find(std::string_view path) const {
  const auto levels = Levels(path);
  if (!levels) return nullptr;
  const Key* key = &root_;
  for (std::string_view level : *levels) {
    const auto it = key->keys.find(Folded(level));
    if (it == key->keys.end()) return nullptr;
    key = &it->second;
  }
  return key;
}

Registry::Key* Registry::Find(std::string_view path) {
  return const_cast<Key*>(static_cast<const Registry*>(this)->Find(path));
}

bool Registry::KeyExists(std::string_view path) const { return Find(path) != nullptr; }

bool Registry::CreateKey(std::string_view path) {
  const auto levels = Levels(path);
  if (!levels) return false;
  Key* key = &root_;
  for (std::string_view level : *levels) {
    Key& child = key->keys[Folded(level)];
    if (child.name.empty()) child.name = level;
    key = &child;
  }
  return true;
}

bool Registry::DeleteKey(std::string_view path) {
  const auto levels = Levels(path);
  if (!levels) return false;
  Key* parent = &root_;
  for (std::size_t i = 0; i + 1 < levels->size(); ++i) {
    const auto it = parent->keys.find(Folded((*levels)[i]));
    if (it == parent->keys.end()) return false;
    parent = &it->second;
  }
  const auto it = parent->keys.find(Folded(levels->back()));
  if (it == parent->keys.end() || !it->second.keys.empty()) return false;
  parent->keys.erase(it);
  return true;
}

std::optional<std::size_t> Registry::SubKeyCount(std::string_view path) const {
  const Key* key = Find(path);
  if (!key) return std::nullopt;
  return key->keys.size();
}

bool Registry::SetValue(std::string_view path, std::string_view name, Value value) {
  Key* key = Find(path);
  if (!key || !ValidValueName(name)) return false;
  Value& slot = key->values[Folded(name)];
  // A replaced value keeps the spelling it was first written with.
  if (!slot.name.empty()) value.name = slot.name;
  slot = std::move(value);
  return true;
}

bool Registry::SetString(std::string_view path, std::string_view name, std::string_view text) {
  return SetValue(path, name, Value{ValueType::String, std::string(name), {text.begin(), text.end()}});
}

bool Registry::SetBinary(std::string_view path, std::string_view name,
                         const std::vector<std::uint8_t>& bytes) {
  return SetValue(path, name, Value{ValueType::Binary, std::string(name), bytes});
}

const Registry::Value* Registry::FindValue(std::string_view path, std::string_view name) const {
  const Key* key = Find(path);
  if (!key) return nullptr;
  const auto it = key->values.find(Folded(name));
  return it == key->values.end() ? nullptr : &it->second;
}

std::optional<std::string> Registry::GetString(std::string_view path, std::string_view name) const {
  const Value* value = FindValue(path, name);
  if (!value || value->type != ValueType::String) return std::nullopt;
  return std::string(value->data.begin(), value->data.end());
}

std::optional<std::vector<std::uint8_t>> Registry::GetBinary(std::string_view path,
                                                             std::string_view name) const {
  const Value* value = FindValue(path, name);
  if (!value || value->type != ValueType::Binary) return std::nullopt;
  return value->data;
}

namespace {

void WriteKey(QSettings& settings, const QString& group, const auto& key) {
  if (key.values.empty() && key.keys.empty()) {
    settings.setValue(group + '/' + ToQString(kKeyMarker), QString());
    return;
  }
  for (const auto& [folded, value] : key.values) {
    const QString entry = group + '/' + ToQString(value.name);
    const auto* bytes = reinterpret_cast<const char*>(value.data.data());
    const auto size = static_cast<qsizetype>(value.data.size());
    if (value.type == Registry::ValueType::Binary) {
      settings.setValue(entry, QByteArray(bytes, size));
    } else {
      settings.setValue(entry, QString::fromUtf8(bytes, size));
    }
  }
  for (const auto& [folded, child] : key.keys) {
    WriteKey(settings, group + '/' + ToQString(child.name), child);
  }
}

}  // namespace

bool Registry::Flush() {
  // Never replace a hive that could not be read: that would lose its keys.
  if (!ok_) return false;
  const fs::path file = HiveFile();
  // Another Registry object (or anyone else) has saved the hive since this
  // one was loaded: writing now would silently drop those changes.
  std::optional<std::string> current;
  if (!ReadHiveBytes(file, current) || current != loaded_) return false;
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return false;

  // Write a temporary file beside the hive, then rename it over the hive;
  // first clear what a save killed in that window left.
  RemoveStaleTemporaries(file.parent_path(), file.filename().string() + ".");
  QString temporaryName;
  {
    QTemporaryFile temporary(QString::fromStdString(file.string()) + ".XXXXXX");
    temporary.setAutoRemove(false);
    if (!temporary.open()) return false;
    temporaryName = temporary.fileName();
  }
  bool written = false;
  {
    QSettings settings(temporaryName, QSettings::IniFormat);
    for (const auto& [folded, key] : root_.keys) WriteKey(settings, ToQString(key.name), key);
    settings.sync();
    written = settings.status() == QSettings::NoError;
  }
  const fs::path temporaryPath = temporaryName.toStdString();
  std::optional<std::string> saved;
  written = written && ReadHiveBytes(temporaryPath, saved);
  if (written) fs::rename(temporaryPath, file, error);
  if (!written || error) {
    fs::remove(temporaryPath, error);
    return false;
  }
  loaded_ = std::move(saved);  // later Flushes compare with what this one wrote
  return true;
}

}  // namespace install
