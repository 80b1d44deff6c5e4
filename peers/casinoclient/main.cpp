// A stand-in for the Coralbay casino client, which is outside this system:
// the installer downloads it as "casino.exe" and starts it. It shows what a
// real client would read: the package list and the settings key.
//
//   casino.exe                        the window
//   casino.exe --write-demo-source DIR [--table-bytes N]
//                                     the source of a demo server root
//                                     (N: the size of Blackjack/tables.dat,
//                                     8 MiB unless given)
//
// With CORALBAY_CLIENT_MARKER set (tests), it writes the window's text to
// that file instead and quits at once, without needing a display.

#include "install/platform/ProgramPath.h"
#include "peers/casinoclient/DemoSource.h"
#include "peers/casinoclient/InstallationReport.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBrand = "Coralbay";

// Writes `text` to `file` through a temporary beside it, so a reader never
// sees half of it.
bool WriteMarker(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) return false;
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  return !error;
}

int ShowWindow(const std::string& report) {
  QWidget window;
  window.setWindowTitle(QString::fromUtf8(kBrand.data(), kBrand.size()) + QStringLiteral(" Casino"));
  auto* layout = new QVBoxLayout(&window);
  auto* title = new QLabel(QStringLiteral("The Coralbay casino client stand-in is installed."));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  layout->addWidget(title);
  auto* text = new QPlainTextEdit(QString::fromStdString(report));
  text->setReadOnly(true);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setMinimumSize(560, 300);
  layout->addWidget(text);
  auto* close = new QPushButton(QStringLiteral("Close"));
  QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
  layout->addWidget(close, 0, Qt::AlignRight);
  window.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  // Under a test there may be no display: the report needs none.
  if (const char* marker = std::getenv("CORALBAY_CLIENT_MARKER"); marker && *marker && argc == 1) {
    return WriteMarker(marker, coralbay::InstallationReport(install::ProgramPath().parent_path(), kBrand)) ? 0 : 1;
  }

  QApplication application(argc, argv);
  const QStringList arguments = QApplication::arguments();

  if (arguments.size() >= 3 && arguments[1] == QStringLiteral("--write-demo-source")) {
    std::uint64_t tableBytes = 8u << 20;
    if (arguments.size() >= 5 && arguments[3] == QStringLiteral("--table-bytes")) {
      tableBytes = arguments[4].toULongLong();
    }
    const fs::path folder = arguments[2].toStdString();
    if (!coralbay::WriteDemoSource(folder, install::ProgramPath(), tableBytes)) {
      std::fprintf(stderr, "casino.exe: could not write the demo source into %s\n", folder.c_str());
      return 1;
    }
    return 0;
  }
  return ShowWindow(coralbay::InstallationReport(install::ProgramPath().parent_path(), kBrand));
}
