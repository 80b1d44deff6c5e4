/*
 * Carries out each install step by handing it to the matching free function, or to a dialog built
 * for that one call and run until it returns its result code. The dialogs get no parent window.
 * The download options given at construction are the only state kept, and each download dialog
 * receives them unchanged.
 */
#include "install/app/DesktopInstallSteps.h"

#include "install/net/NetConnection.h"
#include "install/platform/Process.h"
#include "install/shell/MessageBox.h"
#include "install/shell/Registration.h"
#include "install/shell/Shortcuts.h"
#include "install/shell/Uninstaller.h"
#include "install/ui/TermsDialog.h"
#include "install/ui/WelcomeDialog.h"

namespace install {

DesktopInstallSteps::DesktopInstallSteps(DownloadDialog::Options download) : download_(std::move(download)) {}

// The qualified name is needed: a bare RunUninstaller() would find this member first and recurse
// without end. The other forwarders of the same name depend on it too.
void DesktopInstallSteps::RunUninstaller() { install::RunUninstaller(); }

int DesktopInstallSteps::RunTermsDialog() {
  TermsDialog dialog(nullptr);
  return dialog.Run();
}

int DesktopInstallSteps::RunWelcomeDialog() {
  WelcomeDialog dialog(nullptr);
  return dialog.Run();
}

bool DesktopInstallSteps::InitNetworking() { return install::InitNetworking(); }

void DesktopInstallSteps::ShutdownNetworking() { install::ShutdownNetworking(); }

int DesktopInstallSteps::RunDownloadDialog(bool resume) {
  DownloadDialog dialog(nullptr, resume, download_);
  return dialog.Run();
}

void DesktopInstallSteps::CreateShortcuts() { install::CreateShortcuts(); }

void DesktopInstallSteps::RegisterInstallation(std::uint8_t installed) { install::RegisterInstallation(installed); }

void DesktopInstallSteps::StartClient(const std::filesystem::path& client) {
  // WinExec's result is not looked at: the installer ends either way.
  StartProgram(client);
}

void DesktopInstallSteps::ShowError(std::string_view text, std::string_view caption) {
  ShowMessage(nullptr, text, caption, MessageIcon::Error);
}

std::string CommandLine(const QStringList& arguments) {
  // Dropping the first element removes the program name: {"install", "--debug", "-x-u"} gives
  // "--debug -x-u", and the program name alone gives an empty string.
  return arguments.mid(1).join(QLatin1Char(' ')).toStdString();
}

}  // namespace install
