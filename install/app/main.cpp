// install: the Coralbay casino client's installer and uninstaller. Run with
// "-u" as the last two characters of its command line it uninstalls;
// otherwise it installs, resumes, repairs or starts the installed client.
// With --unattended it does the same with no window at all (install --help).

#include "install/app/DesktopInstallSteps.h"
#include "install/app/InstallCommand.h"
#include "install/app/UnattendedInstallSteps.h"
#include "install/app/WinMain.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The retry countdown's step for tests that run the unattended mode through
// many retries (milliseconds); the real second otherwise.
install::DownloadSession::Options UnattendedDownloadOptions() {
  install::DownloadSession::Options options;
  if (const char* tick = std::getenv("CORALBAY_RETRY_TICK_MS"); tick && *tick) {
    options.retryTick = std::chrono::milliseconds(std::max(1L, std::strtol(tick, nullptr, 10)));
  }
  return options;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Decided before any Qt object exists: the unattended mode and --help
  // must work with no display, so they never load a GUI platform plugin.
  const install::InstallCommand command = install::ParseInstallCommand(std::vector<std::string>(argv + 1, argv + argc));
  switch (command.mode) {
    case install::InstallCommand::Mode::Help:
      std::fputs(install::InstallUsage().c_str(), stdout);
      return install::exit_codes::kDone;
    case install::InstallCommand::Mode::Error:
      std::fprintf(stderr, "install: %s (see install --help)\n", command.error.c_str());
      return install::exit_codes::kBadCommand;
    case install::InstallCommand::Mode::Unattended: {
      QCoreApplication application(argc, argv);
      return install::RunUnattended(command, UnattendedDownloadOptions());
    }
    case install::InstallCommand::Mode::Windows:
      break;
  }
  QApplication application(argc, argv);
  install::DesktopInstallSteps steps;
  install::WinMain(install::CommandLine(QApplication::arguments()), steps);
  return 0;
}
