// The installer killed (SIGKILL) at twenty points of an install and started
// again each time: the locate and game-information phases, in the middle of
// a file, between files, between packages, during the merge and while the
// package list is written. The test driver runs the installer's own flow
// with the real dialogs against the real locator and package server on
// 127.0.0.1, in a temporary HOME; the servers are slowed by their fault
// scripts so that the kills land where wanted. Every restarted run must end
// installed, every file byte for byte as published, with no folder left
// over; per kill the test prints the phase hit and the bytes the server had
// to send again.

#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/platform/TestBytes.h"
#include "install/platform/TestFolder.h"
#include "install/platform/TestLoopback.h"
#include "install/platform/TestProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

std::uintmax_t SizeOf(const fs::path& file) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(file, error);
  return error ? 0 : size;
}

// The matches of `pattern` in a log's text.
std::vector<std::smatch> Matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::smatch> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    found.push_back(*it);
  }
  return found;
}

struct SourceFile {
  const char* package;
  const char* name;
  std::string content;
};

class InstallKillTest : public ::testing::Test {
 protected:
  fs::path home() const { return folder_.path() / "home"; }
  fs::path installed() const { return home() / "Coralbay"; }
  fs::path staging() const { return installed() / "_patch"; }
  fs::path serverLog() const { return folder_.path() / "package-server.log"; }
  fs::path locatorLog() const { return folder_.path() / "locator.log"; }

  std::map<std::string, std::string> Environment() const {
    return {{"HOME", home().string()},           {"XDG_CONFIG_HOME", ""},
            {"XDG_DATA_HOME", ""},               {"CORALBAY_REGISTRY_DIR", ""},
            {"QT_QPA_PLATFORM", "offscreen"},    {"CORALBAY_CLIENT_MARKER", ""}};
  }

  // A driver run of a first install; answers as many windows as come.
  std::unique_ptr<TestChild> StartInstaller() {
    std::vector<std::string> arguments = {INSTALL_DRIVER, "--give-up", "60", "--locator", locator_,
                                          "--answer", "License Agreement=I agree", "--answer", "Download=Install"};
    return std::make_unique<TestChild>(arguments, Environment(), folder_.path() / "driver.log");
  }

  TestFolder folder_;
  std::string locator_;  // ADDRESS:PORT of the locator
};

TEST_F(InstallKillTest, KilledAtTwentyPointsAndStartedAgainItEndsInstalled) {
  // Noise does not compress: every block goes raw, and its bytes can be
  // counted from the server's log. casino.exe starts /bin/true when the
  // installer starts the client.
  const std::vector<SourceFile> files = {
      {"Lobby", "casino.exe", "#!/bin/true\n" + NoiseBytes(40'000, 1)},
      {"Lobby", "casino.ico", NoiseBytes(3'000, 2)},
      {"Lobby", "lobby.dat", NoiseBytes(20'000, 3)},
      {"Cashier", "cashier.dat", NoiseBytes(20'000, 4)},
      {"Cashier", "rates/chips.dat", NoiseBytes(10'000, 5)},
      {"Blackjack", "games/blackjack.dat", NoiseBytes(30'000, 6)},
  };
  std::map<std::string, std::size_t> sizes;
  for (const SourceFile& file : files) {
    folder_.Write(fs::path("source") / file.package / file.name, file.content);
    sizes[file.name] = file.content.size();
  }
  const fs::path root = folder_.path() / "root";
  {
    TestChild publish({PUBLISH, (folder_.path() / "source").string(), root.string()}, Environment());
    ASSERT_EQ(publish.Wait(60s), 0);
  }

  // The package server writes a block of at most 255 bytes every 2 ms and
  // holds each reply 60 ms; the locator holds its reply 60 ms.
  const int casinoPort = FreeLoopbackPortWithPartner(2052);
  ASSERT_GT(casinoPort, 0);
  const int locatorPort = FreeLoopbackPort();
  locator_ = "127.0.0.1:" + std::to_string(locatorPort);
  TestChild packageServer({PACKAGE_SERVER, "--root", root.string(), "--listen",
                       "127.0.0.1:" + std::to_string(casinoPort + 2052), "--fault", "* split 255 2ms", "--fault",
                       "* slow 60ms"},
                      Environment(), serverLog());
  TestChild locator({LOCATOR, "--listen", locator_, "--casino", "127.0.0.1:" + std::to_string(casinoPort), "--fault",
                 "* slow 60ms"},
                Environment(), locatorLog());
  ASSERT_TRUE(packageServer.started() && locator.started());
  ASSERT_TRUE(WaitFor([&] { return LoopbackListening(casinoPort + 2052) && LoopbackListening(locatorPort); }, 10s));

  const auto log = [&] { return TestFolder::Read(serverLog()); };
  const auto count = [&](const std::string& text, const std::regex& pattern) { return Matches(text, pattern).size(); };
  const std::regex packageLine("client [0-9]+ \\([^)]*\\): package ([A-Za-z]+)");
  const std::regex fileLine("client [0-9]+ \\([^)]*\\): file (\\S+) from ([0-9]+)");
  const std::regex goneLine("gone in the middle of (\\S+) from ([0-9]+) after ([0-9]+) raw bytes( and other blocks)?");
  const std::regex locatorLine("client [0-9]+");

  // Where a kill lands: a name and the moment, seen from the servers' logs
  // and the files (the text of the log since this run started).
  struct Point {
    std::string phase;
    std::function<bool(const std::string&)> now;  // given the package server's log of this run
  };
  std::size_t locatorStart = 0;  // the locator's log before this run
  const auto located = [&](const std::string&) {
    return count(TestFolder::Read(locatorLog()).substr(locatorStart), locatorLine) > 0;
  };
  const auto staged = [&](const std::string& name) { return SizeOf(staging() / name); };
  const auto midFile = [&](const char* name, std::size_t at) {
    return [&, name, at](const std::string&) { return staged(name) >= at && staged(name) < sizes[name]; };
  };
  // The request for file `index` (from 1) of the package pass was logged,
  // and nothing of it has come yet.
  const auto fileRequested = [&](std::size_t index, const char* name) {
    return [&, index, name](const std::string& text) {
      return count(text, fileLine) >= index && !fs::exists(staging() / name);
    };
  };
  // Package `index` (from 1) of the package pass was asked for: the
  // game-information pass asked for three before.
  const auto packagePass = [&](std::size_t index) {
    return [&, index](const std::string& text) { return count(text, packageLine) >= 3 + index; };
  };
  const auto allDataCame = [&] {
    for (const SourceFile& file : files) {
      if (SizeOf(staging() / file.name) != file.content.size() && SizeOf(installed() / file.name) != file.content.size()) {
        return false;
      }
    }
    return true;
  };
  const std::vector<Point> points = {
      {"locate", located},
      {"locate", [&](const std::string& text) { return located(text) && fs::exists(installed()); }},
      {"game information (Lobby)", [&](const std::string& text) { return count(text, packageLine) >= 1; }},
      {"game information (Cashier)", [&](const std::string& text) { return count(text, packageLine) >= 2; }},
      {"game information (Blackjack)", [&](const std::string& text) { return count(text, packageLine) >= 3; }},
      {"mid-write of casino.exe", midFile("casino.exe", 1'000)},
      {"mid-write of casino.exe", midFile("casino.exe", 20'000)},
      {"mid-write of casino.exe", midFile("casino.exe", 38'000)},
      {"between files (casino.ico asked)", fileRequested(2, "casino.ico")},
      {"between files (lobby.dat asked)", fileRequested(3, "lobby.dat")},
      {"mid-write of lobby.dat", midFile("lobby.dat", 10'000)},
      {"between packages (Cashier asked)", packagePass(2)},
      {"mid-write of cashier.dat", midFile("cashier.dat", 5'000)},
      {"between files (rates/chips.dat asked)", fileRequested(5, "rates/chips.dat")},
      {"mid-write of rates/chips.dat", midFile("rates/chips.dat", 5'000)},
      {"between packages (Blackjack asked)", packagePass(3)},
      {"mid-write of games/blackjack.dat", midFile("games/blackjack.dat", 1'000)},
      {"mid-write of games/blackjack.dat", midFile("games/blackjack.dat", 28'000)},
      {"merge", [&](const std::string&) { return allDataCame(); }},
      {"package list", [&](const std::string&) { return !fs::exists(staging()) && allDataCame(); }},
  };

  int survived = 0;
  std::int64_t resentTotal = 0;
  for (std::size_t k = 0; k < points.size(); ++k) {
    const Point& point = points[k];
    SCOPED_TRACE("kill " + std::to_string(k + 1) + ": " + point.phase);
    std::error_code ignored;
    fs::remove_all(home(), ignored);
    fs::create_directories(home() / "Desktop");
    const std::size_t logStart = log().size();
    locatorStart = TestFolder::Read(locatorLog()).size();

    // The run that is killed.
    auto installer = StartInstaller();
    ASSERT_TRUE(installer->started());
    bool hit = WaitFor([&] { return point.now(log().substr(logStart)) || !installer->Running(); }, 60s);
    const bool ranOut = !installer->Running();
    installer->Kill();
    hit = hit && !ranOut;
    std::map<std::string, std::uintmax_t> stagedAtKill;
    for (const SourceFile& file : files) {
      if (fs::exists(staging() / file.name)) stagedAtKill[file.name] = SizeOf(staging() / file.name);
    }
    // What the files say about where it stopped.
    std::string landed = "finished before the kill";
    if (hit) {
      landed = !fs::exists(installed()) ? "before the install folder"
               : fs::exists(installed() / "installed" / "packages") ? "after the package list"
               : !fs::exists(staging()) && allDataCame() ? "merge done, before the package list"
               : allDataCame() ? "during the merge"
               : point.phase;
    }
    // The server notes a client gone in the middle of a file as soon as it
    // sees the connection closed.
    WaitFor([&] { return !Matches(log().substr(logStart), goneLine).empty(); }, 300ms);
    const std::size_t killedAt = log().size();

    // The run started again, to its end.
    auto again = StartInstaller();
    ASSERT_TRUE(again->started());
    const int exitCode = again->Wait(90s);
    again->Kill();

    // Installed: every file as published, the package list, and no folder
    // left over in HOME. A run killed after the settings were written
    // resumes without the first windows, so their answers may go unused
    // (exit code 4).
    bool ok = exitCode == 0 || exitCode == 4;
    EXPECT_TRUE(ok) << exitCode;
    std::set<std::string> expected = {"installed/packages", "Install.exe", "Coralbay.ico"};
    for (const SourceFile& file : files) {
      expected.insert(file.name);
      expected.insert(std::string("installed/") + file.package);
      const bool same = TestFolder::Read(installed() / file.name) == file.content;
      EXPECT_TRUE(same) << file.name;
      ok = ok && same;
    }
    const std::set<std::string> present = FilesBelow(installed());
    EXPECT_EQ(present, expected);
    ok = ok && present == expected;
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(home())) top.insert(entry.path().filename().string());
    // .gnome holds the copies of the menu entries the desktop menu tool keeps
    // for old GNOME menus.
    const std::set<std::string> wantedTop = {".config", ".gnome", ".local", "Coralbay", "Desktop"};
    EXPECT_EQ(top, wantedTop);
    ok = ok && top == wantedTop;
    survived += ok ? 1 : 0;

    // Bytes sent again: how far the killed connection's raw blocks reached
    // in its file, against where the restarted run asked to resume it.
    const std::string killedLog = log().substr(logStart, killedAt - logStart);
    const std::string againLog = log().substr(killedAt);
    std::string resent = "0";
    const auto gone = Matches(killedLog, goneLine);
    if (!gone.empty()) {
      const std::string name = gone.back()[1];
      const std::int64_t reached = std::stoll(gone.back()[2]) + std::stoll(gone.back()[3]);
      std::int64_t resumed = -1;
      for (const auto& match : Matches(againLog, fileLine)) {
        if (match[1] == name) {
          resumed = std::stoll(match[2]);
          break;
        }
      }
      if (gone.back()[4].matched || resumed < 0) {
        resent = "unknown (" + name + ")";
      } else {
        resent = std::to_string(reached - resumed) + " of " + name;
        resentTotal += reached - resumed;
        // Every byte that reached the file is kept: the download resumes
        // right after it. What is sent again is only what was still on its
        // way (in the sockets) or in the installer's receive buffer.
        if (stagedAtKill.contains(name)) {
          EXPECT_EQ(resumed, static_cast<std::int64_t>(stagedAtKill[name])) << name;
        }
      }
    }
    std::printf("kill %2zu  %-40s landed: %-36s re-sent: %s  -> %s\n", k + 1, point.phase.c_str(), landed.c_str(),
                resent.c_str(), ok ? "installed" : "NOT installed");
    std::fflush(stdout);
  }
  std::printf("kills survived: %d of %zu; bytes re-sent in all: %lld\n", survived, points.size(),
              static_cast<long long>(resentTotal));
}

}  // namespace
}  // namespace install
