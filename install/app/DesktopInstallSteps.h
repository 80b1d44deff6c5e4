#pragma once

#include "install/app/InstallSteps.h"
#include "install/ui/DownloadDialog.h"

#include <QStringList>

#include <string>

namespace install {

// The steps of the real installer: its dialogs, shortcuts, registration,
// networking and the start of the client, all on the UI thread of a running
// QApplication.
class DesktopInstallSteps : public InstallSteps {
 public:
  // `download` is handed to every download dialog: the program leaves it at
  // its defaults; the test driver names its own locator servers.
  explicit DesktopInstallSteps(DownloadDialog::Options download = {});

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

 private:
  const DownloadDialog::Options download_;  // options of every download dialog
};

// The installer's command line: the program's arguments after QApplication
// took its own (`arguments` as QCoreApplication::arguments() gives them, the
// program first), joined by single blanks.
std::string CommandLine(const QStringList& arguments);

}  // namespace install
