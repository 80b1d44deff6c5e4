#include "install/state/Settings.h"

#include "install/state/InstallPath.h"

#include "install/platform/Registry.h"

#include <optional>
#include <vector>

namespace install {

std::string SettingsKey(std::string_view brand) {
  return std::string(kCompanyKey) + '\\' + std::string(brand);
}

std::string UninstallKey(std::string_view brand) {
  return std::string(kUninstallKey) + '\\' + std::string(brand);
}

namespace {

// A text value that fits a buffer of `buffer` bytes with its terminating zero.
std::optional<std::string> ReadText(const Registry& registry, const std::string& key,
                                    std::string_view name, std::size_t buffer) {
  auto text = registry.GetString(key, name);
  if (!text || text->size() + 1 > buffer) return std::nullopt;
  return text;
}

// A one-byte binary value.
std::optional<std::uint8_t> ReadByte(const Registry& registry, const std::string& key, std::string_view name) {
  const auto bytes = registry.GetBinary(key, name);
  if (!bytes || bytes->size() != 1) return std::nullopt;
  return bytes->front();
}

}  // namespace

bool ReadSettings(InstallerState& state, std::uint8_t& installed) {
  state.installPath.clear();
  const Registry registry;
  const std::string key = SettingsKey(state.brandName);
  if (!registry.KeyExists(kCompanyKey) || !registry.KeyExists(key)) return false;

  const auto installPath = ReadText(registry, key, "InstallPath", kPathBuffer);
  // A path that is not absolute and normal would name another folder from
  // another working folder, or reach through a link by "..": such a
  // setting counts as missing, so nothing is deleted or repaired there.
  if (!installPath || !IsUsableInstallPath(*installPath)) return false;
  state.installPath = *installPath;
  const auto menuName = ReadText(registry, key, "MenuName", kNameBuffer);
  if (!menuName) return false;
  state.menuName = *menuName;
  const auto installedByte = ReadByte(registry, key, "Installed");
  if (!installedByte) return false;
  installed = *installedByte;

  const struct {
    std::string_view name;
    std::uint8_t& flag;
  } flags[] = {
      {"InstallDirCreated", state.installDirCreated},
      {"ShortcutDirCreated", state.shortcutDirCreated},
      {"CreateStartMenuShortcut", state.createStartMenuShortcut},
      {"CreateDesktopShortcut", state.createDesktopShortcut},
  };
  for (const auto& [name, flag] : flags) {
    const auto value = ReadByte(registry, key, name);
    if (!value) return false;
    flag = *value;
  }
  return true;
}

bool WriteSettings(const InstallerState& state, std::uint8_t installed) {
  Registry registry;
  // On Windows this is opening "SOFTWARE" with write access.
  if (!registry.ok() || !registry.KeyExists("SOFTWARE")) return false;
  const std::string key = SettingsKey(state.brandName);
  if (!registry.CreateKey(key)) return false;

  using Byte = std::vector<std::uint8_t>;
  const auto text = [&](std::string_view name, std::string_view value) {
    return registry.SetString(key, name, value);
  };
  const auto byte = [&](std::string_view name, std::uint8_t value) {
    return registry.SetBinary(key, name, Byte{value});
  };
  // The order is the key's documented layout; && stops at the first failure.
  const bool written = text("InstallPath", state.installPath) &&
                       text("MenuName", state.menuName) &&
                       byte("Installed", installed) &&
                       byte("InstallDirCreated", state.installDirCreated) &&
                       byte("ShortcutDirCreated", state.shortcutDirCreated) &&
                       byte("CreateStartMenuShortcut", state.createStartMenuShortcut) &&
                       byte("CreateDesktopShortcut", state.createDesktopShortcut) &&
                       text("DownloadName", state.downloadName) &&
                       text("DownloadEmail", state.downloadEmail) &&
                       text("DownloadID", state.downloadId) &&
                       text("DownloadAdID", state.downloadAdId) &&
                       text("DownloadAffiliateID", state.downloadAffiliateId) &&
                       text("DownloadVersion", state.downloadVersion) &&
                       byte("UserExists", 0);
  // Nothing reaches the file unless every value was set.
  return written && registry.Flush();
}

void RemoveSettings(const InstallerState& state) {
  Registry registry;
  registry.DeleteKey(UninstallKey(state.brandName));
  registry.DeleteKey(SettingsKey(state.brandName));
  if (registry.SubKeyCount(kCompanyKey) == 0u) registry.DeleteKey(kCompanyKey);
  registry.Flush();
}

}  // namespace install
