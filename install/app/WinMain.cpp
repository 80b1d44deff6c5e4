#include "install/app/WinMain.h"

#include "install/state/InstallTag.h"
#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/FileTree.h"
#include "install/resources/StringTable.h"
#include "install/shell/InstallPathGuard.h"
#include "install/shell/ShellFolders.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// The three table texts every later step works with, cut to their buffers.
void LoadBrandTexts(InstallerState& state) {
  const auto load = [](int entry, std::size_t buffer) {
    std::string text = LoadStringOrEmpty(entry);
    if (text.size() >= buffer) text.resize(buffer - 1);
    return text;
  };
  state.defaultDirectoryName = load(strings::kDefaultDirectoryName, kPathBuffer);
  state.brandName = load(strings::kBrandName, kNameBuffer);
  state.menuName = load(strings::kMenuName, kNameBuffer);
}

// After a cancel: removes what this installer put into the install folder.
// A folder it created goes as a whole, but never an empty path, the home
// folder or a file-system root, whatever the settings recorded. Into a
// folder that existed before, the registration before the download put only
// the installer's own copy, which goes alone.
void RemoveCancelledInstall(const InstallerState& state) {
  if (state.installPath.empty()) return;
  if (state.installDirCreated == 0) {
    std::error_code error;
    fs::remove(fs::path(state.installPath + "Install.exe"), error);
  } else if (IsDeletableInstallPath(state.installPath)) {
    DeleteTree(state.installPath);
  }
}

}  // namespace

bool AsksForUninstall(std::string_view commandLine) {
  return commandLine.size() >= 2 && commandLine.ends_with("-u");
}

int WinMain(std::string_view commandLine, InstallSteps& steps) {
  InstallerState& state = Installer();
  state = InstallerState{};
  LoadBrandTexts(state);
  ReadInstallTag(state);

  if (AsksForUninstall(commandLine)) {
    steps.RunUninstaller();
    return 0;
  }

  bool resume = false;
  std::uint8_t installed = 0;
  if (ReadSettings(state, installed)) {
    if (installed != 0) {
      const fs::path client = state.installPath + "casino.exe";
      std::error_code error;
      if (fs::exists(client, error)) {
        steps.StartClient(client);
        return 0;
      }
    } else {
      resume = true;
    }
  } else {
    // What an incomplete key read stays as the dialogs' defaults, except the
    // two flags that say what an earlier install created: this install has
    // created nothing yet, and a cancel deletes only what it created.
    state.installDirCreated = 0;
    state.shortcutDirCreated = 0;
    state.installPath = (HomeFolder() / state.defaultDirectoryName).string();
    if (steps.RunTermsDialog() != 0) return 0;
    if (steps.RunWelcomeDialog() != 0) return 0;
  }

  if (!steps.InitNetworking()) {
    steps.ShowError("Could not initialize networking.", "Networking Error");
    return 0;
  }

  steps.RegisterInstallation(0);
  const int result = steps.RunDownloadDialog(resume);
  if (result == 0) {
    steps.CreateShortcuts();
    steps.RegisterInstallation(1);
    steps.StartClient(state.installPath + "casino.exe");
  } else if (result == 2) {
    steps.RegisterInstallation(0);
  } else {
    RemoveCancelledInstall(state);
    RemoveSettings(state);
  }
  steps.ShutdownNetworking();
  return 0;
}

}  // namespace install
