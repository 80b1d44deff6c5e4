#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// The stand-in for the Windows registry: one hive (HKEY_LOCAL_MACHINE) kept
// as a QSettings INI file, "HKEY_LOCAL_MACHINE.ini", in RegistryDirectory().
//
// Key paths are written with backslashes ("SOFTWARE\\Tidewell\\Coralbay") and
// kept as spelled when created, but looked up without regard to case, as the
// registry does: "SOFTWARE" and "Software" name the same key. Value names are
// compared the same way. REG_SZ values are text, REG_BINARY values are bytes;
// reading a value as the other type fails.
//
// A Registry object is a snapshot of the hive taken when it is constructed.
// Changes stay in memory until Flush() writes the whole hive at once
// (temporary file beside it, then rename), so the file on disk holds either
// every change of one Flush or none of them.
class Registry {
 public:
  enum class ValueType { String, Binary };

  // Loads the hive. It always holds the keys every Windows system has
  // ("SOFTWARE" and the uninstall list below it), so a hive file that does
  // not exist yet is a fresh hive. A file that exists but cannot be read makes ok() false;
  // such a hive is never written over.
  Registry();

  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // False when the hive file exists but could not be read.
  bool ok() const { return ok_; }

  // True when the key exists.
  bool KeyExists(std::string_view path) const;

  // Creates the key and every missing key above it; an existing key is fine.
  // False for an empty path or an empty level ("A\\\\B").
  bool CreateKey(std::string_view path);

  // Deletes a key that has no sub-keys, with its values. False when the key
  // is missing or still has sub-keys (as RegDeleteKey on Windows NT).
  bool DeleteKey(std::string_view path);

  // The number of sub-keys directly below the key, or nothing when the key
  // is missing.
  std::optional<std::size_t> SubKeyCount(std::string_view path) const;

  // Sets a value of an existing key, replacing a value of the same name
  // whatever its type. False when the key is missing or the name is empty.
  bool SetString(std::string_view path, std::string_view name, std::string_view text);
  bool SetBinary(std::string_view path, std::string_view name, const std::vector<std::uint8_t>& bytes);

  // Reads a value of the given type; nothing when the key or value is
  // missing or the value has the other type.
  std::optional<std::string> GetString(std::string_view path, std::string_view name) const;
  std::optional<std::vector<std::uint8_t>> GetBinary(std::string_view path, std::string_view name) const;

  // Writes the whole hive to its file atomically. False when the folder or
  // the file cannot be written, when the hive could not be read at load, or
  // when the hive file changed since this object loaded or last flushed it
  // (another Registry object saved in between: writing would drop its
  // changes); the file on disk is then unchanged. The check and the rename
  // are two steps, so two processes flushing at the very same moment can
  // still race; the installer runs one process at a time.
  bool Flush();

  // The folder of the hive files: $CORALBAY_REGISTRY_DIR when set and not
  // empty (tests point it at a temporary folder), otherwise "coralbay-registry"
  // under the XDG config directory ($XDG_CONFIG_HOME or ~/.config).
  static std::filesystem::path RegistryDirectory();

  // The hive file of HKEY_LOCAL_MACHINE in RegistryDirectory().
  static std::filesystem::path HiveFile();

 private:
  struct Value {
    ValueType type = ValueType::String;
    std::string name;                // as first spelled
    std::vector<std::uint8_t> data;  // text bytes (UTF-8) or binary bytes
  };
  struct Key {
    std::string name;                 // as first spelled
    std::map<std::string, Key> keys;  // sub-keys by lower-case name
    std::map<std::string, Value> values;  // values by lower-case name
  };

  const Key* Find(std::string_view path) const;
  Key* Find(std::string_view path);
  bool SetValue(std::string_view path, std::string_view name, Value value);
  const Value* FindValue(std::string_view path, std::string_view name) const;
  bool Load();

  Key root_;         // the hive's root; its name is unused
  bool ok_ = true;   // the hive file could be read (or did not exist)
  std::optional<std::string> loaded_;  // the hive file's bytes at load or at
                                       // the last Flush; none: no file
};

}  // namespace install
