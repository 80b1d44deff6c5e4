/*
 * Saves the settings, puts a copy of the installer into the install folder and adds an uninstall
 * entry that starts this copy with "-u". The settings come first, so they are written even when
 * the install path is then turned down.
 */
#include "install/shell/Registration.h"

#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/AtomicFile.h"
#include "install/platform/ProgramPath.h"
#include "install/platform/Registry.h"
#include "install/shell/Shortcuts.h"

#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace install {

void RegisterInstallation(std::uint8_t installed) { RegisterInstallation(installed, ProgramPath()); }

void RegisterInstallation(std::uint8_t installed, const std::filesystem::path& installerFile) {
  const InstallerState& state = Installer();
  WriteSettings(state, installed);

  const std::optional<InstallRoot> root = InstallRoot::FromPath(state.installPath);
  if (!root) return;  // never a copy or an entry for a folder that is not absolute
  // An empty file name skips only the copy; the entry is still written.
  if (!installerFile.empty()) {
    const int source = ::open(installerFile.c_str(), O_RDONLY | O_CLOEXEC);
    CopyFileBelowAtomically(source, *root, kInstallerCopyName, std::filesystem::perms(0755));
    if (source >= 0) ::close(source);
  }
  const std::string installerCopy = root->PathOf(kInstallerCopyName).string();

  Registry registry;
  // The entry is added only where the uninstall key already exists.
  if (!registry.ok() || !registry.KeyExists(kUninstallKey)) return;
  const std::string key = UninstallKey(state.brandName);
  // The chain stops at the first failure, so Flush runs only after both values are set.
  if (registry.CreateKey(key) && registry.SetString(key, "DisplayName", state.brandName) &&
      registry.SetString(key, "UninstallString", installerCopy + " -u")) {
    registry.Flush();
  }
}

}  // namespace install
