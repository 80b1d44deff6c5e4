// A test driver for the installer: runs the installer's own entry and flow
// with the real dialogs and answers each window on a timer, so a test (or a
// person preparing a screenshot) can run a whole install without clicking.
//
//   install_driver [--answer CAPTION=BUTTON]... [--report FILE]
//                  [--locator ADDRESS:PORT]... [--screenshot FILE]
//                  [--give-up SECONDS] [-- WORD...]
//
// --answer     press BUTTON in the next window whose caption holds CAPTION;
//              answers are used once each, in the order given
// --report     append the caption (and a message box's text) of every
//              window that appears to FILE, one line each
// --locator    the locator servers the download dialog asks (at most four);
//              without it, the installer's own
// --screenshot save the download dialog to FILE while its bar stands
//              between 25 and 75
// --give-up    end with exit code 3 after SECONDS (default 100), whatever
//              is still open
// The words after "--" are the installer's command line.
// Exit code 0 when the installer returned and every answer was used, 4 when
// answers were left over, 2 for a wrong command line.

#include "install/app/DesktopInstallSteps.h"
#include "install/app/DialogAnswerer.h"
#include "install/app/WinMain.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>

namespace {

int Usage(const QString& problem) {
  std::fprintf(stderr, "install_driver: %s\n", qPrintable(problem));
  return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();

  std::vector<install::DialogAnswerer::Rule> rules;
  QString reportFile, screenshotFile;
  install::DownloadDialog::Options download;
  install::ServerList locatorServers{};
  std::size_t locators = 0;
  int giveUpSeconds = 100;
  QStringList words{arguments.value(0)};

  for (int i = 1; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    if (option == QStringLiteral("--")) {
      words += arguments.mid(i + 1);
      break;
    }
    if (i + 1 >= arguments.size()) return Usage(option + QStringLiteral(" needs a value (or is unknown)"));
    const QString value = arguments[++i];
    if (option == QStringLiteral("--answer")) {
      const qsizetype equals = value.lastIndexOf(QLatin1Char('='));
      if (equals <= 0) return Usage(QStringLiteral("--answer wants CAPTION=BUTTON"));
      rules.push_back({value.left(equals), value.mid(equals + 1)});
    } else if (option == QStringLiteral("--report")) {
      reportFile = value;
    } else if (option == QStringLiteral("--screenshot")) {
      screenshotFile = value;
    } else if (option == QStringLiteral("--give-up")) {
      giveUpSeconds = value.toInt();
    } else if (option == QStringLiteral("--locator")) {
      const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
      in_addr address{};
      bool portOk = false;
      const int port = value.mid(colon + 1).toInt(&portOk);
      if (colon <= 0 || ::inet_pton(AF_INET, value.left(colon).toLatin1().constData(), &address) != 1 || !portOk ||
          locators == 4) {
        return Usage(QStringLiteral("--locator wants ADDRESS:PORT, at most four times"));
      }
      locatorServers[locators++] = {ntohl(address.s_addr), static_cast<std::uint32_t>(port)};
    } else {
      return Usage(QStringLiteral("unknown option ") + option);
    }
  }
  if (locators > 0) download.locators = locatorServers;

  QFile report(reportFile);
  if (!reportFile.isEmpty() && !report.open(QIODevice::Append | QIODevice::Text)) {
    return Usage(QStringLiteral("cannot write ") + reportFile);
  }
  install::DialogAnswerer answerer(std::move(rules), [&report](const QString& window) {
    if (!report.isOpen()) return;
    QTextStream(&report) << window << '\n';
    report.flush();
  });
  if (!screenshotFile.isEmpty()) answerer.TakeScreenshot(QStringLiteral("Downloading"), 25, 75, screenshotFile);

  // Bounded: a window nobody answers must not hold a test forever.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    std::fputs("install_driver: gave up waiting for the installer\n", stderr);
    std::_Exit(3);
  });
  giveUp.start(giveUpSeconds * 1000);

  install::DesktopInstallSteps steps(download);
  install::WinMain(install::CommandLine(words), steps);
  if (answerer.RulesLeft() > 0) {
    std::fprintf(stderr, "install_driver: %zu answers were not used\n", answerer.RulesLeft());
    return 4;
  }
  return 0;
}
