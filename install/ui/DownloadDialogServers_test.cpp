// The download dialog against the real servers: coralbay-locator and
// coralbay-package-server from the build, each started by the test on
// 127.0.0.1 with a port of its own, over a server root that coralbay-publish
// made from a small source tree. The dialog is handed that locator.

#include "install/ui/DownloadDialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "install/state/InstallerState.h"
#include "install/net/NetConnection.h"
#include "install/net/PackageTransfer.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/packages/PackageFileTestSupport.h"
#include "install/platform/TestBytes.h"
#include "install/platform/TestFolder.h"
#include "install/ui/ModalTestSupport.h"

namespace install {
namespace {

namespace fs = std::filesystem;
namespace ids = download_controls;

constexpr std::uint32_t kLoopback = 0x7F000001;

QString Program(const char* name) { return QString(CORALBAY_BIN_DIR) + "/" + name; }

// A peer program started for one test and stopped (SIGTERM) at its end. It
// listens on a port of its own, which it names on its first line.
class Peer {
 public:
  Peer(const char* program, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(Program(program), QStringList(arguments) << "--listen" << "127.0.0.1:0");
    if (!process_.waitForStarted(10'000)) return;
    static const QRegularExpression listening("listening on [0-9.]+:([0-9]+)");
    QByteArray out;
    // Bounded: a peer that never says where it listens fails the test.
    for (int waited = 0; waited < 100 && port_ == 0; ++waited) {
      process_.waitForReadyRead(100);
      out += process_.readAllStandardOutput();
      const auto match = listening.match(QString::fromUtf8(out));
      if (match.hasMatch()) port_ = match.captured(1).toUShort();
    }
  }
  ~Peer() {
    process_.terminate();
    if (!process_.waitForFinished(10'000)) process_.kill();
    process_.waitForFinished(5'000);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // The port it listens on; 0 when it did not start.
  std::uint16_t port() const { return port_; }

 private:
  QProcess process_;
  std::uint16_t port_ = 0;
};

// A package server and the casino port that leads to it (its port - 2052).
struct PackageServer {
  PackageServer(const fs::path& root, const QStringList& faults = {})
      : peer("coralbay-package-server", QStringList{"--root", QString::fromStdString(root.string())} + faults) {}
  std::uint32_t casinoPort() const { return peer.port() - kPackageServerPortOffset; }
  Peer peer;
};

class DownloadDialogServersTest : public testing::Test {
 protected:
  // The files the three packages install, by package.
  struct SourceFile {
    const char* package;
    const char* name;
    std::string content;
  };

  DownloadDialogServersTest() {
    TestApplication();
    InitNetworking();
    Installer().brandName = "Coralbay";
  }
  ~DownloadDialogServersTest() override { ShutdownNetworking(); }

  // Writes the source tree and makes the server root from it with
  // coralbay-publish; true when that worked.
  bool Publish() {
    for (const SourceFile& file : files_) folder_.Write(fs::path("source") / file.package / file.name, file.content);
    QProcess publish;
    publish.start(Program("coralbay-publish"), {QString::fromStdString((folder_.path() / "source").string()),
                                               QString::fromStdString(root_.string())});
    const bool published = publish.waitForFinished(60'000) && publish.exitStatus() == QProcess::NormalExit &&
                           publish.exitCode() == 0;
    if (!published) ADD_FAILURE() << publish.readAllStandardError().toStdString();
    return published;
  }

  // A dialog whose locator list is the one locator given.
  std::unique_ptr<DownloadDialog> Make(std::uint16_t locatorPort, bool resume = false,
                                       std::optional<std::chrono::milliseconds> serverTimeout = {}) {
    DownloadDialog::Options options;
    options.serverTimeout = serverTimeout;
    ServerList locators;
    locators[0] = {kLoopback, locatorPort};
    options.locators = locators;
    options.installPath = installPath_;
    options.retryTick = std::chrono::hours(1);  // the test steps the countdown
    options.runningFromCdRom = [] { return false; };
    return std::make_unique<DownloadDialog>(nullptr, resume, std::move(options));
  }

  // Runs the dialog until it ends by itself, calling `watch` every few
  // milliseconds meanwhile; gives up after a minute (result kGaveUp).
  static constexpr int kGaveUp = 98;
  // What a test that ends the dialog itself leaves.
  static constexpr int kScriptEnded = 99;
  static int RunWatching(DownloadDialog& dialog, const std::function<void()>& watch) {
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      if (dialog.result() == -1) watch();
    });
    watcher.start(2);
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, [&dialog] { dialog.End(kGaveUp); });
    patience.start(60'000);
    return dialog.Run();
  }

  // Every source file is installed with its content, the staging folder is
  // gone, and the package list holds the three packages installed.
  void ExpectInstalled() {
    for (const SourceFile& file : files_) {
      EXPECT_EQ(TestFolder::Read(installPath_ / file.name), file.content) << file.name;
    }
    EXPECT_FALSE(fs::exists((fs::path(installPath_) / kPatchFolderName)));
    const std::vector<Package> list = ReadPackagesFrom(installPath_ / "installed" / "packages");
    ASSERT_EQ(list.size(), 3u);
    const char* names[] = {"Lobby", "Cashier", "Blackjack"};
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].name(), names[i]);
      EXPECT_TRUE(list[i].installed());
      EXPECT_GT(list[i].Size(), 0u);
    }
  }

  static std::string Text(const DownloadDialog& dialog, int id) { return dialog.ControlText(id); }

  TestFolder folder_;
  const fs::path root_ = folder_.path() / "root";
  const fs::path installPath_ = folder_.path() / "Coralbay";
  const std::vector<SourceFile> files_ = {
      {"Lobby", "casino.exe", NoiseBytes(150'000, 1)},
      {"Lobby", "casino.ico", NoiseBytes(3'000, 2)},
      {"Cashier", "cashier.dat", std::string(60'000, 'c')},
      {"Blackjack", "games/blackjack.dat", NoiseBytes(90'000, 3)},
  };
};

TEST_F(DownloadDialogServersTest, AWholeDownloadInstallsThePackagesAndListsThem) {
  ASSERT_TRUE(Publish());
  PackageServer server(root_);
  ASSERT_NE(server.peer.port(), 0);
  // The locator answers after a pause long enough for the watcher to see
  // the first phase even on a loaded machine.
  Peer locator("coralbay-locator",
               {"--casino", QString("127.0.0.1:%1").arg(server.casinoPort()), "--fault", "* slow 300ms"});
  ASSERT_NE(locator.port(), 0);

  auto dialog = Make(locator.port());
  std::vector<DownloadPhase> phases;
  const int result = RunWatching(*dialog, [&] {
    if (phases.empty() || phases.back() != dialog->phase()) phases.push_back(dialog->phase());
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(phases.front(), DownloadPhase::LocateServer);
  EXPECT_EQ(phases.back(), DownloadPhase::Packages);
  EXPECT_EQ(dialog->casinoServers()[0].address, kLoopback);
  EXPECT_EQ(dialog->casinoServers()[0].port, server.casinoPort());
  ExpectInstalled();
}

TEST_F(DownloadDialogServersTest, AServerThatClosesMidFileIsRetriedOnTheNextAddress) {
  ASSERT_TRUE(Publish());
  PackageServer failing(root_, {"--fault", "* close-mid-file 20000"});
  PackageServer healthy(root_);
  ASSERT_NE(failing.peer.port(), 0);
  ASSERT_NE(healthy.peer.port(), 0);
  Peer locator("coralbay-locator", {"--casino", QString("127.0.0.1:%1").arg(failing.casinoPort()), "--name",
                                    "127.0.0.1", "--names-port", QString::number(healthy.casinoPort())});
  ASSERT_NE(locator.port(), 0);

  auto dialog = Make(locator.port());
  std::vector<std::string> countdown;
  const int result = RunWatching(*dialog, [&] {
    if (dialog->countdown() == 0 || !countdown.empty()) return;
    countdown = {Text(*dialog, ids::kStatus),    Text(*dialog, ids::kAmountLabel), Text(*dialog, ids::kAmount),
                 Text(*dialog, ids::kTimeLabel), Text(*dialog, ids::kTime),        Text(*dialog, ids::kPause)};
    EXPECT_EQ(dialog->phase(), DownloadPhase::Packages);
    for (int i = 0; i <= 15; ++i) dialog->RetryTick();  // down to 0, then the tick after
  });
  EXPECT_EQ(countdown, (std::vector<std::string>{"Communication error.", "Retries:", "1      ",
                                                 "Automatic Retry in: ", "15 seconds", "Retry Now"}));
  EXPECT_EQ(result, 0);
  ExpectInstalled();
}

TEST_F(DownloadDialogServersTest, PauseStopsReadingAndUnpauseFinishes) {
  ASSERT_TRUE(Publish());
  // Small slow writes, so the download is still running when paused.
  PackageServer server(root_, {"--fault", "* split 512 1ms"});
  ASSERT_NE(server.peer.port(), 0);
  Peer locator("coralbay-locator", {"--casino", QString("127.0.0.1:%1").arg(server.casinoPort())});
  ASSERT_NE(locator.port(), 0);

  auto dialog = Make(locator.port());
  bool paused = false;
  std::string before, after;
  DownloadPhase phaseWhilePaused = DownloadPhase::None;
  const int result = RunWatching(*dialog, [&] {
    if (paused || dialog->phase() != DownloadPhase::Packages) return;
    const std::string amount = Text(*dialog, ids::kAmount);
    if (amount.empty() || amount == "0 KB") return;
    paused = true;
    auto* pause = qobject_cast<QPushButton*>(dialog->Control(ids::kPause));
    pause->click();
    EXPECT_EQ(pause->text(), "Unpause");
    before = Text(*dialog, ids::kAmount);
    QEventLoop wait;  // a while for bytes that would still arrive
    QTimer::singleShot(300, &wait, &QEventLoop::quit);
    wait.exec();
    after = Text(*dialog, ids::kAmount);
    phaseWhilePaused = dialog->phase();
    pause->click();
    EXPECT_EQ(pause->text(), "Pause");
  });
  EXPECT_TRUE(paused);
  EXPECT_EQ(after, before);
  EXPECT_EQ(phaseWhilePaused, DownloadPhase::Packages);
  EXPECT_EQ(result, 0);
  ExpectInstalled();
}

// Presses Pause the moment the Packages phase starts, while the connection
// to the package server is still being made: the phase's start routine
// opens the connection right after the window hears it entered, and the
// posted click comes before the event loop looks at the socket again.
class PausedAtOnceDialog : public DownloadDialog {
 public:
  using DownloadDialog::DownloadDialog;
  void Entered(DownloadPhase phase) override {
    if (phase != DownloadPhase::Packages || pausedAtOnce) return;
    pausedAtOnce = true;
    QMetaObject::invokeMethod(
        Control(download_controls::kPause),
        [this] { qobject_cast<QPushButton*>(Control(download_controls::kPause))->click(); }, Qt::QueuedConnection);
  }
  bool pausedAtOnce = false;
};

TEST_F(DownloadDialogServersTest, PauseWhileTheConnectionIsMadeHoldsOnceItIsUp) {
  ASSERT_TRUE(Publish());
  PackageServer server(root_);
  ASSERT_NE(server.peer.port(), 0);
  Peer locator("coralbay-locator", {"--casino", QString("127.0.0.1:%1").arg(server.casinoPort())});
  ASSERT_NE(locator.port(), 0);

  DownloadDialog::Options options;
  ServerList locators;
  locators[0] = {kLoopback, locator.port()};
  options.locators = locators;
  options.installPath = installPath_;
  options.runningFromCdRom = [] { return false; };
  PausedAtOnceDialog dialog(nullptr, false, std::move(options));
  std::string whilePaused;
  const int result = RunWatching(dialog, [&] {
    if (!dialog.pausedAtOnce || !whilePaused.empty()) return;
    QEventLoop wait;  // time for the connection to open and data to flow
    QTimer::singleShot(1000, &wait, &QEventLoop::quit);
    wait.exec();
    whilePaused = Text(dialog, ids::kAmount);
    EXPECT_EQ(Text(dialog, ids::kPause), "Unpause");
    qobject_cast<QPushButton*>(dialog.Control(ids::kPause))->click();
  });
  EXPECT_EQ(whilePaused, "0 KB");
  EXPECT_EQ(result, 0);
  ExpectInstalled();
}

TEST_F(DownloadDialogServersTest, ResumeLaterKeepsTheFilesAndTheNextRunCompletes) {
  ASSERT_TRUE(Publish());
  PackageServer slow(root_, {"--fault", "* split 512 1ms"});
  ASSERT_NE(slow.peer.port(), 0);
  Peer locator("coralbay-locator", {"--casino", QString("127.0.0.1:%1").arg(slow.casinoPort())});
  ASSERT_NE(locator.port(), 0);

  auto first = Make(locator.port());
  bool asked = false;
  const int result = RunWatching(*first, [&] {
    if (asked || first->phase() != DownloadPhase::Packages) return;
    const std::string amount = Text(*first, ids::kAmount);
    if (amount.empty() || amount == "0 KB") return;
    asked = true;
    // Answer the question with Resume Later once it is up.
    WhenModal([](QWidget* question) {
      ASSERT_NE(question, nullptr);
      question->findChild<QPushButton*>("1063")->click();
    });
    first->OnCancelButton();
  });
  EXPECT_EQ(result, 2);
  // What had arrived is merged into the install folder.
  EXPECT_FALSE(fs::exists((fs::path(installPath_) / kPatchFolderName)));
  std::uintmax_t kept = 0;
  for (const auto& entry : fs::recursive_directory_iterator(installPath_))
    if (entry.is_regular_file()) kept += entry.file_size();
  EXPECT_GT(kept, 0u);
  first.reset();

  // A slow locator this time, so the first status is there to be seen.
  Peer slowLocator("coralbay-locator",
                   {"--casino", QString("127.0.0.1:%1").arg(slow.casinoPort()), "--fault", "* slow 300ms"});
  ASSERT_NE(slowLocator.port(), 0);
  auto second = Make(slowLocator.port(), /*resume=*/true);
  std::string firstStatus;
  EXPECT_EQ(RunWatching(*second,
                        [&] {
                          if (firstStatus.empty()) firstStatus = Text(*second, ids::kStatus);
                        }),
            0);
  EXPECT_EQ(firstStatus, "Resuming previous installation...");
  ExpectInstalled();
}

TEST_F(DownloadDialogServersTest, TheLocatorNamesTheCasinoAndAnUnreachableOneIsRetried) {
  // A casino port whose package server port nobody listens on.
  std::uint16_t closedPort = 0;
  {
    Peer gone("coralbay-locator", {});
    closedPort = gone.port();
  }
  ASSERT_GT(closedPort, kPackageServerPortOffset);
  const std::uint32_t casinoPort = closedPort - kPackageServerPortOffset;
  Peer locator("coralbay-locator", {"--casino", QString("127.0.0.1:%1").arg(casinoPort)});
  ASSERT_NE(locator.port(), 0);

  auto dialog = Make(locator.port());
  std::vector<std::string> shown;
  const int result = RunWatching(*dialog, [&] {
    if (dialog->countdown() == 0) return;
    shown = {Text(*dialog, ids::kStatus), Text(*dialog, ids::kAmountLabel), Text(*dialog, ids::kAmount),
             Text(*dialog, ids::kTimeLabel), Text(*dialog, ids::kTime)};
    EXPECT_EQ(dialog->phase(), DownloadPhase::GameInformation);
    dialog->End(kScriptEnded);
  });
  EXPECT_EQ(result, kScriptEnded);
  EXPECT_EQ(dialog->casinoServers()[0].address, kLoopback);
  EXPECT_EQ(dialog->casinoServers()[0].port, casinoPort);
  EXPECT_EQ(shown, (std::vector<std::string>{"Unable to establish connection.\n127.0.0.1:" +
                                                 std::to_string(casinoPort + 2052) + ": " + std::strerror(ECONNREFUSED),
                                             "Retries:", "1      ",
                                             "Automatic Retry in: ", "15 seconds"}));
}

// Every file and folder below root, with its size, except those below the
// folders skipped; links are listed, never followed.
std::map<fs::path, std::uintmax_t> Tree(const fs::path& root, const std::vector<fs::path>& skipped) {
  std::map<fs::path, std::uintmax_t> tree;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path path = it->path();
    if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    tree[path] = it->is_regular_file(error) && !it->is_symlink(error) ? it->file_size(error) : 0;
  }
  return tree;
}

// Hostile locators and package servers, each made by the fault script: the
// dialog shows a clear text, nothing is written outside the install folder
// and its staging folder, and the run neither crashes nor hangs past the
// short time-out it is given.
TEST_F(DownloadDialogServersTest, HostileServersGiveAClearTextAndWriteNothingOutside) {
  ASSERT_TRUE(Publish());
  enum class Setup { None, InstalledCopy, FolderLink, FileLink, FileSizeLimit };
  struct Case {
    std::string what;
    std::vector<std::string> locatorFaults;
    std::vector<std::string> packageFaults;
    Setup setup;
    std::string status;  // the status text shown
  };
  const fs::path outside = folder_.path() / "outside";
  // A name for the file list: backslashes escaped as the fault script wants.
  const auto name = [](std::string text) {
    std::string escaped;
    for (char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "* hostile-name " + escaped;
  };
  std::string windowsOutside = (outside / "abs.txt").string();
  std::replace(windowsOutside.begin(), windowsOutside.end(), '/', '\\');
  // The start of a package reply announcing three files, then noise.
  const auto listNoise = [](std::uint32_t seed) {
    std::string hex = "* garbage 0843010300010000";
    for (const char byte : NoiseBytes(200, seed)) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(byte));
      hex += pair;
    }
    return hex;
  };
  std::vector<Case> cases = {
      {"locator: random bytes", {"* random 300"}, {}, Setup::None, "Communication error."},
      {"locator: random bytes a byte at a time", {"* random 40", "* split 1 1ms"}, {}, Setup::None, "Communication error."},
      {"locator: accepts and never speaks", {"* silence"}, {}, Setup::None, "Communication error."},
      {"locator: closes at once", {"* close"}, {}, Setup::None, "Communication error."},
      {"package server: closes at once", {}, {"* close"}, Setup::None, "Communication error."},
      {"package server: accepts and never speaks", {}, {"* silence"}, Setup::None, "Communication error."},
      {"name: ../ traversal", {}, {name("../escape.txt")}, Setup::None, "Communication error."},
      {"name: ..\\ traversal", {}, {name("..\\escape.txt")}, Setup::None, "Communication error."},
      {"name: traversal inside", {}, {name("games/../../escape.txt")}, Setup::None, "Communication error."},
      {"name: traversal inside, backslashes", {}, {name("games\\..\\..\\escape.txt")}, Setup::None,
       "Communication error."},
      {"name: absolute with /", {}, {name((outside / "abs.txt").string())}, Setup::None, "Communication error."},
      {"name: absolute with \\", {}, {name(windowsOutside)}, Setup::None, "Communication error."},
      {"name: a drive", {}, {name("C:\\escape.txt")}, Setup::None, "Communication error."},
      // Lobby's list in both passes (connections 1 and 4) names a file
      // below a link to a folder outside: the link is replaced by a folder.
      {"name: through a folder link in the install folder", {},
       {"1 hostile-name planted/evil.txt", "4 hostile-name planted/evil.txt"}, Setup::FolderLink, ""},
      // The link is replaced by the file; what it pointed at stays as it was.
      {"name: a file link in the install folder", {}, {}, Setup::FileLink, ""},
      {"a file larger than the disk allows", {}, {}, Setup::FileSizeLimit, "Unable to save package."},
      {"endless empty data blocks", {}, {"* endless"}, Setup::None, "Communication error."},
      {"a block reference far past the installed copy", {}, {"* bad-reference 1000000"}, Setup::InstalledCopy,
       "Communication error."},
      {"an undecodable piece", {}, {"* undecodable"}, Setup::None, "Unable to save package."},
  };
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    const std::string n = std::to_string(seed);
    cases.push_back({"random package reply " + n, {}, {"* random 300 " + n}, Setup::None, "Communication error."});
    cases.push_back({"random file list " + n, {}, {listNoise(seed)}, Setup::None, "Communication error."});
    cases.push_back({"random size reply " + n, {}, {"* random-size 40 " + n}, Setup::None, "Communication error."});
    cases.push_back({"random data blocks " + n, {}, {"* random-data 600 " + n}, Setup::None, "Communication error."});
  }

  int handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(installPath_, ignored);
    fs::remove_all((fs::path(installPath_) / kPatchFolderName), ignored);
    fs::remove_all(outside, ignored);
    fs::create_directories(installPath_);
    fs::create_directories(outside);
    folder_.Write(outside / "victim", "mine");
    switch (c.setup) {
      case Setup::InstalledCopy: folder_.Write(installPath_ / "casino.exe", NoiseBytes(150'000, 9)); break;
      case Setup::FolderLink: fs::create_directory_symlink(outside, installPath_ / "planted"); break;
      case Setup::FileLink: fs::create_symlink(outside / "victim", installPath_ / "casino.ico"); break;
      default: break;
    }
    const std::vector<fs::path> inside = {installPath_, (fs::path(installPath_) / kPatchFolderName)};
    const auto before = Tree(folder_.path(), inside);

    QStringList packageArguments;
    for (const std::string& rule : c.packageFaults) packageArguments << "--fault" << QString::fromStdString(rule);
    PackageServer server(root_, packageArguments);
    ASSERT_NE(server.peer.port(), 0);
    QStringList locatorArguments{"--casino", QString("127.0.0.1:%1").arg(server.casinoPort())};
    for (const std::string& rule : c.locatorFaults) locatorArguments << "--fault" << QString::fromStdString(rule);
    Peer locator("coralbay-locator", locatorArguments);
    ASSERT_NE(locator.port(), 0);

    rlimit saved{};
    if (c.setup == Setup::FileSizeLimit) {
      // The disk takes no file past 100 000 bytes; casino.exe is longer.
      getrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = saved;
      limit.rlim_cur = 100'000;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    auto dialog = Make(locator.port(), false, std::chrono::milliseconds(2500));
    std::string status;
    const int result = RunWatching(*dialog, [&] {
      if (dialog->countdown() == 0 && dialog->phase() != DownloadPhase::Failed) return;
      status = Text(*dialog, ids::kStatus);
      dialog->End(kScriptEnded);
    });
    if (c.setup == Setup::FileSizeLimit) {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, SIG_DFL);
    }
    dialog.reset();

    const auto after = Tree(folder_.path(), inside);
    const int expected = c.status.empty() ? 0 : kScriptEnded;  // no text: installed
    if (c.status.empty()) ExpectInstalled();
    if (c.setup == Setup::FolderLink) {
      EXPECT_FALSE(fs::is_symlink(installPath_ / "planted"));
      EXPECT_TRUE(fs::is_regular_file(installPath_ / "planted" / "evil.txt"));
    }
    if (c.setup == Setup::FileLink) {
      EXPECT_FALSE(fs::is_symlink(installPath_ / "casino.ico"));
    }
    EXPECT_EQ(result, expected);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(after, before);
    EXPECT_EQ(TestFolder::Read(outside / "victim"), "mine");
    std::printf("hostile: %-52s -> %s\n", c.what.c_str(), result == kGaveUp ? "hung" : status.empty() ? "installed" : status.c_str());
    if (result == expected && status == c.status && after == before) ++handled;
  }
  std::printf("hostile cases handled: %d of %zu\n", handled, cases.size());
}

TEST_F(DownloadDialogServersTest, NineFailuresToReachALocatorAreFinal) {
  // A port nobody listens on: the test's own locator, stopped again.
  std::uint16_t closedPort = 0;
  {
    Peer gone("coralbay-locator", {});
    closedPort = gone.port();
  }
  ASSERT_NE(closedPort, 0);
  DownloadDialog::Options options;
  ServerList locators;
  locators[0] = {kLoopback, closedPort};
  options.locators = locators;
  options.installPath = installPath_;
  options.retryTick = std::chrono::milliseconds(0);
  options.runningFromCdRom = [] { return false; };
  DownloadDialog dialog(nullptr, false, std::move(options));
  std::string status;
  const int result = RunWatching(dialog, [&] {
    if (dialog.phase() != DownloadPhase::Failed) return;
    status = Text(dialog, ids::kStatus);
    dialog.End(1);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(status, "Could not locate casino server.\nLocators tried: 127.0.0.1:" + std::to_string(closedPort));
}

}  // namespace
}  // namespace install
