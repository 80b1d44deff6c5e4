#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace install {

// What the installer's entry (WinMain) asks of the world around it: the
// dialogs, the shell operations, the networking bracket and the start of the
// casino client. The program hands WinMain the real ones; a test hands it
// fakes where a window is not the point. Every operation works on the
// process-wide InstallerState.
class InstallSteps {
 public:
  InstallSteps() = default;
  virtual ~InstallSteps() = default;

  InstallSteps(const InstallSteps&) = delete;
  InstallSteps& operator=(const InstallSteps&) = delete;

  // Asks, removes what the recorded install made and reports to the user.
  virtual void RunUninstaller() = 0;

  // The terms and welcome dialogs of a first install: 0 when the user
  // agreed, or chose Install and the install folder now exists.
  virtual int RunTermsDialog() = 0;
  virtual int RunWelcomeDialog() = 0;

  // Brackets the download dialog. InitNetworking is false when the network
  // cannot be used at all.
  virtual bool InitNetworking() = 0;
  virtual void ShutdownNetworking() = 0;

  // Runs the download dialog to its end and destroys it (stopping an
  // extraction worker first): 0 installed, 2 resume later, anything else
  // cancel. `resume` only changes its status texts.
  virtual int RunDownloadDialog(bool resume) = 0;

  // Desktop and menu shortcuts; sets the shortcut-folder-created flag.
  virtual void CreateShortcuts() = 0;

  // Settings with `installed`, the installer's own copy in the install
  // folder and the uninstall entry.
  virtual void RegisterInstallation(std::uint8_t installed) = 0;

  // Starts the casino client detached and does not wait for it.
  virtual void StartClient(const std::filesystem::path& client) = 0;

  // An error message box with no owner.
  virtual void ShowError(std::string_view text, std::string_view caption) = 0;
};

}  // namespace install
