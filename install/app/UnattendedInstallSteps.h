#pragma once

#include "install/app/InstallCommand.h"
#include "install/app/InstallSteps.h"
#include "install/app/InterruptSignal.h"
#include "install/app/UnattendedOutput.h"
#include "install/ui/DownloadSession.h"

#include <string>

namespace install {

// The installer's steps with no window (--unattended), under a
// QCoreApplication: WinMain runs its usual flow over them. The terms are
// accepted by --accept-terms, the welcome and customize choices come from
// the command line and pass the dialogs' own rules, the download runs the
// dialog's own DownloadSession shown on the terminal, and every message box
// becomes a line (the uninstaller's question is answered Yes). A signal
// (SIGINT, SIGTERM) acts as Cancel, then Resume Later. exitCode() tells a
// script what happened (exit_codes).
class UnattendedInstallSteps : public InstallSteps {
 public:
  // `download` is the base for the download session's options (tests set
  // time-outs; the program leaves them at their defaults).
  UnattendedInstallSteps(const InstallCommand& command, UnattendedOutput& output, InterruptSignal& interrupt,
                         DownloadSession::Options download = {});
  ~UnattendedInstallSteps() override;

  void RunUninstaller() override;
  int RunTermsDialog() override;
  int RunWelcomeDialog() override;
  bool InitNetworking() override;
  void ShutdownNetworking() override;
  int RunDownloadDialog(bool resume) override;
  void CreateShortcuts() override;
  void RegisterInstallation(std::uint8_t installed) override;
  void StartClient(const std::filesystem::path& client) override;
  void ShowError(std::string_view text, std::string_view caption) override;

  int exitCode() const { return exitCode_; }

 private:
  // Notes the outcome; the first failure's code stays.
  void SetExitCode(int code);

  const InstallCommand& command_;
  UnattendedOutput& output_;
  InterruptSignal& interrupt_;
  DownloadSession::Options download_;
  int exitCode_ = exit_codes::kDone;
  bool welcomeRan_ = false;  // a first install: the choices were applied
};

// Runs the unattended mode of `command` to its end and returns its exit
// code. A QCoreApplication must exist; no window is ever made.
int RunUnattended(const InstallCommand& command, DownloadSession::Options download = {});

}  // namespace install
