#include "install/app/WinMain.h"

#include "install/state/InstallTag.h"
#include "install/state/InstallerState.h"
#include "install/state/Settings.h"
#include "install/platform/InstallRoot.h"
#include "install/state/InstallPath.h"
#include "install/resources/StringTable.h"
#include "install/shell/InstallPathGuard.h"
#include "install/shell/ShellFolders.h"
#include "install/shell/Shortcuts.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// The client the installer starts, in the install folder.
constexpr char kClientName[] = "casino.exe";

// Said when there is no home folder to install below.
constexpr char kNoHomeText[] = "Could not find your home folder.  Setup cannot continue.";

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
// A folder it created goes through RemoveInstallFolder: as a whole only when
// proven an install (see there), never the home folder or a file-system
// root. Into a folder that existed before, the registration before the
// download put only the installer's own copy, which goes alone.
void RemoveCancelledInstall(const InstallerState& state, bool proven) {
  const std::optional<InstallRoot> root = InstallRoot::FromPath(state.installPath);
  if (!root) return;
  if (state.installDirCreated == 0) {
    root->RemoveFile(kInstallerCopyName);
  } else {
    RemoveInstallFolder(*root, state.defaultDirectoryName + ".ico", proven);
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
      if (const auto root = InstallRoot::FromPath(state.installPath); root && root->IsFile(kClientName)) {
        steps.StartClient(root->PathOf(kClientName));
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
    // The default folder lies below the home folder; without a home folder
    // there is no absolute place to propose, and nothing is created.
    const std::optional<std::string> proposed = AbsoluteInstallPath(state.defaultDirectoryName, HomeFolder());
    if (!proposed) {
      steps.ShowError(kNoHomeText, "Error");
      return 0;
    }
    state.installPath = *proposed;
    if (steps.RunTermsDialog() != 0) return 0;
    if (steps.RunWelcomeDialog() != 0) return 0;
  }

  if (!steps.InitNetworking()) {
    steps.ShowError("Could not initialize networking.", "Networking Error");
    return 0;
  }

  // Whether a cancel may delete the folder as a whole, decided before this
  // run puts its own copy there: a folder the welcome dialog just created,
  // or one that already held the installer's marks.
  const std::optional<InstallRoot> root = InstallRoot::FromPath(state.installPath);
  const bool proven = root && (resume ? HoldsInstallMarks(*root) : state.installDirCreated != 0);
  steps.RegisterInstallation(0);
  const int result = steps.RunDownloadDialog(resume);
  if (result == 0) {
    steps.CreateShortcuts();
    steps.RegisterInstallation(1);
    if (root) steps.StartClient(root->PathOf(kClientName));
  } else if (result == 2) {
    steps.RegisterInstallation(0);
  } else {
    RemoveCancelledInstall(state, proven);
    RemoveSettings(state);
  }
  steps.ShutdownNetworking();
  return 0;
}

}  // namespace install
