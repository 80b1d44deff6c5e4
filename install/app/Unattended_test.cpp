// The unattended mode of the real installer program, with no display at
// all (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset), against the
// real locator and package server on 127.0.0.1, in a temporary HOME: a first
// install, a second run, an uninstall, interruptions by SIGINT, failing
// servers, bad command lines and the progress output on a terminal and off.

#include "install/platform/Registry.h"
#include "install/platform/TestBytes.h"
#include "install/platform/TestFolder.h"
#include "install/platform/TestLoopback.h"
#include "install/platform/TestProcess.h"
#include "install/state/Settings.h"

#include <gtest/gtest.h>

#include <climits>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

class UnattendedTest : public ::testing::Test {
 protected:
  UnattendedTest() {
    fs::create_directories(home() / "Desktop");
    environment_ = {
        {"HOME", home().string()},          {"XDG_CONFIG_HOME", ""},  {"XDG_DATA_HOME", ""},
        {"CORALBAY_REGISTRY_DIR", ""},      {"DISPLAY", ""},          {"WAYLAND_DISPLAY", ""},
        {"QT_QPA_PLATFORM", ""},            {"CORALBAY_CLIENT_MARKER", marker().string()},
        {"CORALBAY_RETRY_TICK_MS", "1"},
    };
    // The peers' tools may use a display of their own; only the installer
    // runs without one.
    peerEnvironment_ = environment_;
    peerEnvironment_["QT_QPA_PLATFORM"] = "offscreen";
  }

  fs::path home() const { return folder_.path() / "home"; }
  fs::path marker() const { return folder_.path() / "client-ran"; }
  fs::path installed() const { return home() / "Coralbay"; }
  fs::path root() const { return folder_.path() / "root"; }
  fs::path errors() const { return folder_.path() / "stderr.txt"; }
  fs::path log() const { return folder_.path() / "install.log"; }
  fs::path serverLog() const { return folder_.path() / "package-server.log"; }

  // Publishes the demo packages (a Blackjack table of `tableBytes`) once.
  void Publish(int tableBytes = 300000) {
    const fs::path source = folder_.path() / "source";
    ASSERT_EQ(TestChild({CASINO_CLIENT, "--write-demo-source", source.string(), "--table-bytes",
                         std::to_string(tableBytes)},
                        peerEnvironment_)
                  .Wait(60s),
              0);
    ASSERT_EQ(TestChild({PUBLISH, source.string(), root().string()}, peerEnvironment_).Wait(60s), 0);
  }

  // Publishes `files` (package/name to content) as the packages.
  void PublishFiles(const std::map<std::string, std::string>& files) {
    const fs::path source = folder_.path() / "source";
    for (const auto& [name, content] : files) folder_.Write(fs::path("source") / name, content);
    ASSERT_EQ(TestChild({PUBLISH, source.string(), root().string()}, peerEnvironment_).Wait(60s), 0);
  }

  // Starts the package server and a locator naming it, each with its faults.
  void StartPeers(const std::vector<std::string>& serverFaults = {},
                  const std::vector<std::string>& locatorFaults = {}) {
    packageServer_.reset();
    locator_.reset();
    const int casinoPort = FreeLoopbackPortWithPartner(2052);
    ASSERT_GT(casinoPort, 0);
    const int locatorPort = FreeLoopbackPort();
    std::vector<std::string> server = {PACKAGE_SERVER, "--root", root().string(), "--listen",
                                       "127.0.0.1:" + std::to_string(casinoPort + 2052)};
    for (const auto& fault : serverFaults) server.insert(server.end(), {"--fault", fault});
    std::vector<std::string> locator = {LOCATOR, "--listen", "127.0.0.1:" + std::to_string(locatorPort), "--casino",
                                        "127.0.0.1:" + std::to_string(casinoPort), "--quiet"};
    for (const auto& fault : locatorFaults) locator.insert(locator.end(), {"--fault", fault});
    packageServer_ = std::make_unique<TestChild>(server, peerEnvironment_, serverLog());
    locator_ = std::make_unique<TestChild>(locator, peerEnvironment_);
    ASSERT_TRUE(packageServer_->started() && locator_->started());
    ASSERT_TRUE(WaitFor([&] { return LoopbackListening(casinoPort + 2052) && LoopbackListening(locatorPort); }, 10s));
    locatorOption_ = "127.0.0.1:" + std::to_string(locatorPort);
  }

  std::vector<std::string> Installer(const std::vector<std::string>& options) const {
    std::vector<std::string> arguments = {INSTALL};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
  }

  // A first-install command line against the test's locator.
  std::vector<std::string> InstallOptions() const {
    return {"--unattended", "--accept-terms", "--locator", locatorOption_, "--log", log().string()};
  }

  // Runs the installer to its end with standard error to a fresh file.
  int Run(const std::vector<std::string>& options) {
    fs::remove(errors());
    TestChild child(Installer(options), environment_, errors());
    return child.Wait(120s);
  }

  std::unique_ptr<Registry> InstalledRegistry() const {
    ::setenv("CORALBAY_REGISTRY_DIR", (home() / ".config" / "coralbay-registry").c_str(), 1);
    auto registry = std::make_unique<Registry>();
    ::unsetenv("CORALBAY_REGISTRY_DIR");
    return registry;
  }

  // Every published file, byte for byte in the install folder.
  void ExpectTreeInstalled() {
    std::set<std::string> expected;
    for (const char* package : {"Lobby", "Cashier", "Blackjack"}) {
      for (const auto& file : FilesBelow(root() / package)) {
        expected.insert(file);
        EXPECT_TRUE(TestFolder::Read(installed() / file) == TestFolder::Read(root() / package / file)) << file;
      }
    }
    expected.insert({"installed/packages", "Install.exe", "Coralbay.ico"});
    EXPECT_EQ(FilesBelow(installed()), expected);
  }

  TestFolder folder_;
  std::map<std::string, std::string> environment_;  // of the installer; "" unsets
  std::map<std::string, std::string> peerEnvironment_;  // of the peers and their tools
  std::unique_ptr<TestChild> packageServer_, locator_;
  std::string locatorOption_;
};

TEST_F(UnattendedTest, BadCommandLinesExitTwoWithOneLine) {
  struct Case {
    std::vector<std::string> options;
    std::string says;  // part of the one line
  };
  const std::vector<Case> cases = {
      {{"--unattended", "--bogus"}, "unknown option \"--bogus\""},
      {{"--unattended", "--dir"}, "--dir needs a value"},
      {{"--unattended", "--log"}, "--log needs a value"},
      {{"--unattended", "--locator", "casino.example:20000"}, "--locator wants ADDRESS[:PORT]"},
      {{"--unattended", "--locator", "127.0.0.1:0"}, "--locator wants ADDRESS[:PORT]"},
      {{"--unattended", "--locator", "127.0.0.1:70000"}, "--locator wants ADDRESS[:PORT]"},
      {{"--unattended", "--locator", "127.0.0.1", "--locator", "127.0.0.2", "--locator", "127.0.0.3", "--locator",
        "127.0.0.4", "--locator", "127.0.0.5"},
       "at most four times"},
      {{"--accept-terms"}, "--accept-terms needs --unattended"},
      {{"--dir", "/tmp/x", "-u"}, "--dir needs --unattended"},
      {{"--unattended", "--menu", "Games", "--no-menu"}, "cannot go together"},
      {{"--unattended", "--cd", ""}, "--cd needs a folder"},
      // Accepted by the parser, refused by the customize rules.
      {{"--unattended", "--accept-terms", "--quiet", "--dir", ""}, "You must enter an install directory."},
      {{"--unattended", "--accept-terms", "--quiet", "--dir", "/"}, "Could not use / as the install directory."},
      {{"--unattended", "--accept-terms", "--quiet", "--dir", "~/" + std::string(PATH_MAX, 'x')},
       "The install directory is too long: "},
      {{"--unattended", "--accept-terms", "--quiet", "--menu", "Games/Cards"},
       "The menu name Games/Cards contains a \"/\". A menu folder has one level"},
      {{"--unattended", "--accept-terms", "--quiet", "--menu", ""},
       "You must enter a menu name to create a shortcut in the applications menu"},
      // A first install needs the terms accepted.
      {{"--unattended"}, "needs --accept-terms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    EXPECT_EQ(Run(c.options), 2);
    const std::vector<std::string> lines = Lines(TestFolder::Read(errors()));
    ASSERT_EQ(lines.size(), 1u) << TestFolder::Read(errors());
    EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
  }
  // Nothing was written: no install folder, no settings.
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_FALSE(fs::exists(home() / ".config"));

  // --help without any display: the options and the exit codes, on stdout.
  const fs::path out = folder_.path() / "help.txt";
  fs::remove(errors());
  EXPECT_EQ(TestChild({"/bin/sh", "-c", std::string("'") + INSTALL + "' --help > '" + out.string() + "'"},
                      environment_, errors())
                .Wait(30s),
            0);
  const std::string help = TestFolder::Read(out);
  for (const char* part : {"--unattended", "--accept-terms", "--dir DIR", "--menu NAME", "--no-menu", "--no-desktop",
                           "--locator ADDR[:PORT]", "--cd DIR", "--log FILE", "--quiet", "--start-client",
                           "Exit codes", "  5  interrupted"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(TestFolder::Read(errors()), "");
}

TEST_F(UnattendedTest, InstallRunAgainAndUninstallWithNoDisplay) {
  ASSERT_NO_FATAL_FAILURE(Publish());
  ASSERT_NO_FATAL_FAILURE(StartPeers());

  ASSERT_EQ(Run(InstallOptions()), 0) << TestFolder::Read(errors());
  ExpectTreeInstalled();
  const std::string output = TestFolder::Read(errors());
  EXPECT_NE(output.find("Locating casino server..."), std::string::npos) << output;
  EXPECT_NE(output.find("Downloading files..."), std::string::npos) << output;
  EXPECT_NE(output.find("100%"), std::string::npos) << output;
  // The terms are in the log, with a timestamp on every entry.
  const std::string logText = TestFolder::Read(log());
  EXPECT_NE(logText.find("Terms of use, accepted with --accept-terms:"), std::string::npos);
  EXPECT_TRUE(std::regex_search(logText, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ Downloading files\\.\\.\\.",
                                                    std::regex::multiline)))
      << logText;

  const std::vector<fs::path> entries = {home() / "Desktop/Coralbay.desktop",
                                         home() / ".local/share/applications/tidewell-coralbay.desktop",
                                         home() / ".local/share/applications/tidewell-uninstall-coralbay.desktop",
                                         home() / ".local/share/desktop-directories/tidewell-coralbay.directory"};
  for (const auto& entry : entries) {
    ASSERT_TRUE(fs::exists(entry)) << entry;
    EXPECT_EQ(std::system(("desktop-file-validate '" + entry.string() + "'").c_str()), 0) << entry;
  }
  {
    const auto registry = InstalledRegistry();
    const std::string key = SettingsKey("Coralbay");
    EXPECT_EQ(registry->GetString(key, "InstallPath"), installed().string() + '/');
    EXPECT_EQ(registry->GetBinary(key, "Installed"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetBinary(key, "InstallDirCreated"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetBinary(key, "CreateDesktopShortcut"), std::vector<std::uint8_t>{1});
    EXPECT_EQ(registry->GetString(UninstallKey("Coralbay"), "UninstallString"),
              installed().string() + "/Install.exe -u");
  }
  // Without --start-client the client was not started.
  EXPECT_FALSE(fs::exists(marker()));

  // Second run: installed already; nothing starts, exit code 0.
  ASSERT_EQ(Run({"--unattended"}), 0) << TestFolder::Read(errors());
  EXPECT_NE(TestFolder::Read(errors()).find("is installed in"), std::string::npos);
  EXPECT_FALSE(fs::exists(marker()));

  // Uninstall with no question: everything goes.
  ASSERT_EQ(Run({"--unattended", "-u"}), 0) << TestFolder::Read(errors());
  EXPECT_NE(TestFolder::Read(errors()).find("Uninstall completed."),
            std::string::npos);
  EXPECT_FALSE(fs::exists(installed()));
  for (const auto& entry : entries) EXPECT_FALSE(fs::exists(entry)) << entry;
  const auto registry = InstalledRegistry();
  EXPECT_FALSE(registry->KeyExists(SettingsKey("Coralbay")));
  EXPECT_FALSE(registry->KeyExists(UninstallKey("Coralbay")));

  // A second uninstall finds nothing: the error text and exit code 1.
  EXPECT_EQ(Run({"--unattended", "-u"}), 1);
  EXPECT_NE(TestFolder::Read(errors()).find("Could not find installation path.  Uninstall aborted."),
            std::string::npos);
}

TEST_F(UnattendedTest, ChoicesFromTheCommandLine) {
  ASSERT_NO_FATAL_FAILURE(Publish(20000));
  ASSERT_NO_FATAL_FAILURE(StartPeers());
  std::vector<std::string> options = InstallOptions();
  options.insert(options.end(), {"--dir", "~/games/../Casino", "--no-desktop", "--menu", "Fun", "--quiet"});
  fs::create_directories(home() / "games");
  ASSERT_EQ(Run(options), 0) << TestFolder::Read(errors());
  EXPECT_EQ(TestFolder::Read(errors()), "");  // --quiet
  EXPECT_TRUE(fs::exists(home() / "Casino" / "installed" / "packages"));
  EXPECT_FALSE(fs::exists(home() / "Desktop" / "Coralbay.desktop"));
  EXPECT_TRUE(fs::exists(home() / ".local/share/applications/tidewell-coralbay.desktop"));
  EXPECT_TRUE(fs::exists(home() / ".local/share/desktop-directories/tidewell-fun.directory"));
  EXPECT_EQ(InstalledRegistry()->GetString(SettingsKey("Coralbay"), "InstallPath"), (home() / "Casino").string() + '/');

  // A folder two missing levels deep cannot be made: its text, exit code 1.
  ASSERT_EQ(Run({"--unattended", "-u"}), 0);
  EXPECT_EQ(Run({"--unattended", "--accept-terms", "--dir", (home() / "a" / "b").string()}), 1);
  EXPECT_NE(TestFolder::Read(errors()).find("Could not create directory " + (home() / "a" / "b").string() + ". "),
            std::string::npos)
      << TestFolder::Read(errors());
}

// Ctrl+C at three points of a download: exit code 5, the settings say
// Installed 0, what was fetched stays in the install folder, and the next run
// resumes to the end with little sent again. "Resume Later" merges the
// staging folder into the install folder, so the next run offers the kept
// bytes as installed blocks, and the server sends references to them
// instead of their bytes.
TEST_F(UnattendedTest, InterruptedThreeTimesThenResumed) {
  // Noise does not compress: every byte not taken from the installed copy
  // travels as a literal byte, so the server's log counts what came again.
  const std::map<std::string, std::string> files = {
      {"Lobby/casino.exe", "#!/bin/true\n" + NoiseBytes(150'000, 1)},
      {"Lobby/casino.ico", NoiseBytes(3'000, 2)},
      {"Lobby/lobby.dat", NoiseBytes(40'000, 3)},
      {"Cashier/cashier.dat", NoiseBytes(30'000, 4)},
      {"Blackjack/tables.dat", NoiseBytes(200'000, 5)},
  };
  ASSERT_NO_FATAL_FAILURE(PublishFiles(files));
  // A block of at most 255 bytes every 2 ms: the download takes seconds.
  ASSERT_NO_FATAL_FAILURE(StartPeers({"* split 255 2ms"}));
  const fs::path staging = installed() / "_patch";
  // Bytes in the staging folder only: the install folder also holds the
  // installer's own copy (and, while it is replaced, its temporary), and
  // the staging folder lies inside it.
  const auto stagedBytes = [&] {
    std::uintmax_t total = 0;
    for (const auto& file : FilesBelow(staging)) {
      std::error_code error;  // a file merged away meanwhile counts nothing
      const std::uintmax_t size = fs::file_size(staging / file, error);
      if (!error) total += size;
    }
    return total;
  };
  // Where the signal lands: at the start (registered, locating), early in
  // the files, and late in them.
  const std::vector<std::pair<std::string, std::function<bool()>>> points = {
      {"start", [&] { return fs::exists(installed() / "Install.exe"); }},
      {"early", [&] { return stagedBytes() > 60'000; }},
      {"late", [&] { return stagedBytes() > 300'000; }},
  };
  for (const auto& point : points) {
    const std::function<bool()>& now = point.second;  // a lambda cannot capture a structured binding in clang 14
    SCOPED_TRACE(point.first);
    fs::remove(errors());
    TestChild child(Installer(InstallOptions()), environment_, errors());
    ASSERT_TRUE(WaitFor([&] { return now() || !child.Running(); }, 60s));
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(60s), 5) << TestFolder::Read(errors());
    EXPECT_NE(TestFolder::Read(errors()).find("Interrupted"), std::string::npos);
    EXPECT_EQ(InstalledRegistry()->GetBinary(SettingsKey("Coralbay"), "Installed"), std::vector<std::uint8_t>{0});
    EXPECT_FALSE(fs::exists(staging));  // merged: what was fetched stays
  }

  // What was kept: the start of each file, as published.
  std::map<std::string, std::size_t> kept;
  std::size_t keptTotal = 0;
  for (const auto& [source, content] : files) {
    const std::string name = source.substr(source.find('/') + 1);
    if (!fs::exists(installed() / name)) continue;
    const std::string copy = TestFolder::Read(installed() / name);
    EXPECT_EQ(copy, content.substr(0, copy.size())) << name;
    kept[name] = copy.size();
    keptTotal += copy.size();
  }
  // Everything the last interrupted run had staged (over 300 000 bytes) stayed.
  EXPECT_GT(keptTotal, 300'000u);

  // The resumed run goes on in the recorded folder; a folder asked for now
  // is said to be unused.
  const std::size_t logBefore = TestFolder::Read(serverLog()).size();
  const fs::path elsewhere = home() / "Elsewhere";
  ASSERT_EQ(Run({"--unattended", "--locator", locatorOption_, "--log", log().string(), "--dir", elsewhere.string()}), 0)
      << TestFolder::Read(errors());
  ExpectTreeInstalled();
  EXPECT_NE(TestFolder::Read(errors()).find("Resuming previous installation..."), std::string::npos);
  EXPECT_NE(TestFolder::Read(errors()).find("apply to a first install"), std::string::npos);
  EXPECT_FALSE(fs::exists(elsewhere));

  // Bytes sent again: the literal bytes the server sent for each file,
  // beyond the part of it that was not kept. Only the last, partly filled
  // block of a kept part may come again.
  const std::string resumed = TestFolder::Read(serverLog()).substr(logBefore);
  const std::regex sentLine("sent (\\S+): ([0-9]+) literal bytes and ([0-9]+) reused blocks");
  std::map<std::string, std::uint64_t> literal;
  for (auto it = std::sregex_iterator(resumed.begin(), resumed.end(), sentLine); it != std::sregex_iterator(); ++it) {
    literal[(*it)[1]] += std::stoull((*it)[2]);
  }
  std::int64_t resentTotal = 0;
  for (const auto& [source, content] : files) {
    const std::string name = source.substr(source.find('/') + 1);
    SCOPED_TRACE(name);
    ASSERT_TRUE(literal.contains(name)) << resumed;
    const std::int64_t resent = static_cast<std::int64_t>(literal[name]) -
                                static_cast<std::int64_t>(content.size() - kept[name]);
    EXPECT_GE(resent, 0);
    EXPECT_LT(resent, 512);
    resentTotal += resent;
  }
  std::printf("kept before the last run: %zu bytes; sent again: %lld bytes\n", keptTotal,
              static_cast<long long>(resentTotal));
}

// The CD mode from a disc folder given with --cd: its archives are unpacked
// by the same extraction worker, with no network, and the package list
// names the fifteen packages.
TEST_F(UnattendedTest, CdInstallUnpacksTheDiscFolder) {
  const fs::path disc = folder_.path() / "disc";
  folder_.Write("archive/casino.exe", "#!/bin/true\n");
  folder_.Write("archive/games/slots.dat", NoiseBytes(20'000, 7));
  fs::create_directories(disc / "packages");
  const std::string zip = "cd '" + (folder_.path() / "archive").string() + "' && zip -q -X -r '" +
                          (disc / "packages" / "lobby.zip").string() + "' casino.exe games";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;

  ASSERT_EQ(Run({"--unattended", "--accept-terms", "--cd", disc.string()}), 0) << TestFolder::Read(errors());
  EXPECT_NE(TestFolder::Read(errors()).find("Extracting and copying files..."), std::string::npos);
  EXPECT_EQ(TestFolder::Read(installed() / "casino.exe"), "#!/bin/true\n");
  EXPECT_EQ(TestFolder::Read(installed() / "games/slots.dat"), NoiseBytes(20'000, 7));
  EXPECT_TRUE(fs::exists(installed() / "installed" / "packages"));
  EXPECT_EQ(InstalledRegistry()->GetBinary(SettingsKey("Coralbay"), "Installed"), std::vector<std::uint8_t>{1});

  // A disc folder that is not there: a bad command line, and nothing written.
  ASSERT_EQ(Run({"--unattended", "-u"}), 0);
  EXPECT_EQ(Run({"--unattended", "--accept-terms", "--cd", (folder_.path() / "no-disc").string()}), 2);
  EXPECT_NE(TestFolder::Read(errors()).find("--cd: no folder"), std::string::npos);
  EXPECT_FALSE(fs::exists(installed()));
}

// Servers failing in each way: the text on standard error and in the log,
// and the exit code. Retried failures run through all eight retries of the
// phase (the countdown's step is shortened for the test).
TEST_F(UnattendedTest, FailingServersGiveTheirTextAndExitCode) {
  ASSERT_NO_FATAL_FAILURE(Publish(20000));
  struct Case {
    std::string what;
    std::vector<std::string> serverFaults, locatorFaults;
    std::string text;       // the error shown
    std::string finalText;  // after the ninth failure, or "" for a final error
  };
  const std::vector<Case> cases = {
      {"locator: casino unknown (final)", {}, {"* error 1"}, "Could not find casino address.", ""},
      {"locator: closes at once", {}, {"* close"}, "Communication error.", "Could not locate casino server."},
      {"locator: server error (retried)", {}, {"* error 3"}, "Error received from server.",
       "Could not locate casino server."},
      {"package server: package not found (final)", {"* error 2"}, {}, "The package was not found.", ""},
      {"package server: unavailable", {"* error 1"}, {}, "The package server is currently unavailable.",
       "Could not download game information."},
      {"package server: closes mid-file", {"4- close-mid-file 1000"}, {}, "Communication error.",
       "Could not download game packages."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(StartPeers(c.serverFaults, c.locatorFaults));
    fs::remove(log());
    EXPECT_EQ(Run(InstallOptions()), 1);
    const std::string output = TestFolder::Read(errors());
    const std::string logText = TestFolder::Read(log());
    EXPECT_NE(output.find(c.text), std::string::npos) << output;
    EXPECT_NE(logText.find(c.text), std::string::npos) << logText;
    if (!c.finalText.empty()) {
      EXPECT_EQ(Count(output, "\nRetry "), 8u) << output;
      EXPECT_NE(output.find("Retry 8 of 8: Automatic Retry in: 15 seconds"), std::string::npos) << output;
      EXPECT_NE(output.find(c.finalText), std::string::npos) << output;
      EXPECT_NE(logText.find(c.finalText), std::string::npos);
    }
    // What was fetched stays for the next run: Installed 0.
    EXPECT_EQ(InstalledRegistry()->GetBinary(SettingsKey("Coralbay"), "Installed"), std::vector<std::uint8_t>{0});
    ASSERT_EQ(Run({"--unattended", "-u"}), 0);
  }
}

// The progress as one line redrawn in place on a terminal (through a
// pseudo-terminal made by script(1)), and as plain lines elsewhere.
TEST_F(UnattendedTest, ProgressRedrawnOnATerminalAndPlainOtherwise) {
  ASSERT_NO_FATAL_FAILURE(Publish(300000));
  ASSERT_NO_FATAL_FAILURE(StartPeers({"* split 4096 2ms"}));

  // Plain: a file is no terminal.
  ASSERT_EQ(Run(InstallOptions()), 0);
  const std::string plain = TestFolder::Read(errors());
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(plain.find("\033[K"), std::string::npos);
  EXPECT_GE(Count(plain, "Downloading files... ["), 2u) << plain;
  EXPECT_LE(Count(plain, "Downloading files... ["), 11u) << plain;  // one per 10 %
  EXPECT_NE(plain.find("Downloading files... [####################] 100%"), std::string::npos) << plain;
  ASSERT_EQ(Run({"--unattended", "-u"}), 0);

  // On a terminal: carriage returns and erased line ends.
  const fs::path typescript = folder_.path() / "typescript.txt";
  std::string command = std::string("'") + INSTALL + "'";
  for (const std::string& option : InstallOptions()) command += " '" + option + "'";
  ASSERT_EQ(TestChild({"/usr/bin/script", "-qefc", command, typescript.string()}, environment_, errors()).Wait(120s), 0)
      << TestFolder::Read(typescript);
  const std::string drawn = TestFolder::Read(typescript);
  EXPECT_GE(Count(drawn, "\rDownloading files... ["), 2u) << drawn;
  EXPECT_NE(drawn.find("\033[K"), std::string::npos);
}

}  // namespace
}  // namespace install
