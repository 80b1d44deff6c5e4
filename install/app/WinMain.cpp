#include "install/app/WinMain.h"

#include "install/app/InstallTag.h"
#include "install/app/InstallerState.h"
#include "install/app/Settings.h"
#include "install/platform/FileTree.h"
#include "install/resources/StringTable.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

// The user's home folder, which stands for the drive root a first install
// proposes: $HOME, or the password database's entry when it is unset.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// The folder a recorded install path names, absolute and without a
// trailing separator; empty for an empty path.
fs::path FolderOf(const std::string& path) {
  if (path.empty()) return {};
  std::error_code error;
  fs::path folder = fs::absolute(fs::path(path), error).lexically_normal();
  if (error) return {};
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder;
}

// After a cancel: removes what this installer put into the install folder.
// A folder it created goes as a whole (when it may be deleted at all). Into a
// folder that existed before, the registration before the download put only
// the installer's own copy, which goes alone.
void RemoveCancelledInstall(const InstallerState& state) {
  if (state.installPath.empty()) return;
  if (state.installDirCreated == 0) {
    std::error_code error;
    fs::remove(fs::path(state.installPath + "Install.exe"), error);
  } else if (MayDeleteInstallFolder(state.installPath)) {
    DeleteTree(state.installPath);
  }
}

}  // namespace

bool MayDeleteInstallFolder(const std::string& installPath) {
  const fs::path folder = FolderOf(installPath);
  if (folder.empty() || folder == folder.root_path()) return false;
  const fs::path home = FolderOf(HomeFolder());
  std::error_code error;
  return folder != home && !fs::equivalent(folder, home, error);
}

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
    state.installPath = (fs::path(HomeFolder()) / state.defaultDirectoryName).string();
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
