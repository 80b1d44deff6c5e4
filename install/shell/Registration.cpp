#include "install/shell/Registration.h"

#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/AtomicFile.h"
#include "install/platform/ProgramPath.h"
#include "install/platform/Registry.h"
#include "install/shell/Shortcuts.h"

#include <string>

namespace install {

void RegisterInstallation(std::uint8_t installed) { RegisterInstallation(installed, ProgramPath()); }

void RegisterInstallation(std::uint8_t installed, const std::filesystem::path& installerFile) {
  const InstallerState& state = Installer();
  WriteSettings(state, installed);

  const std::string installerCopy = state.installPath + std::string(kInstallerCopyName);
  if (!installerFile.empty()) CopyFileAtomically(installerFile, installerCopy, std::filesystem::perms(0755));

  Registry registry;
  if (!registry.ok() || !registry.KeyExists(kUninstallKey)) return;
  const std::string key = UninstallKey(state.brandName);
  if (registry.CreateKey(key) && registry.SetString(key, "DisplayName", state.brandName) &&
      registry.SetString(key, "UninstallString", installerCopy + " -u")) {
    registry.Flush();
  }
}

}  // namespace install
