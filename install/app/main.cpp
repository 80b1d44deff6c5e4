// install: the Coralbay casino client's installer and uninstaller. Run with
// "-u" as the last two characters of its command line it uninstalls;
// otherwise it installs, resumes, repairs or starts the installed client.

#include "install/app/DesktopInstallSteps.h"
#include "install/app/WinMain.h"

#include <QApplication>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  install::DesktopInstallSteps steps;
  install::WinMain(install::CommandLine(QApplication::arguments()), steps);
  return 0;
}
