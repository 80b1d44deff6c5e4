// The locator client against the real coralbay-locator, started by each
// test on a port of its own, with and without its fault script.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "install/net/NetTestSupport.h"
#include "install/net/ServerLocator.h"

// POSIX leaves the declaration of environ to the program; posix_spawn is given it so that the
// locator inherits the test's environment.
extern char** environ;

namespace install {
namespace {

using namespace std::chrono_literals;
using testing::RecordingReport;
using testing::RunFor;
using testing::RunUntil;
using testing::kLoopback;
using Lines = std::vector<std::string>;

// Host-order number as ServerEntry holds it: Ip(10, 1, 2, 3) is 0x0A010203.
constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// A coralbay-locator process listening on a free port of 127.0.0.1, stopped
// with SIGTERM when the object goes.
class LocatorProcess {
 public:
  // Asks for port 0, so the system picks a free one, and learns which from the line the program
  // prints. A failed pipe, a failed spawn or a missing line leaves port_ at 0, which the tests
  // check before they go on.
  explicit LocatorProcess(const std::vector<std::string>& options) {
    std::vector<std::string> words = {CORALBAY_LOCATOR_PROGRAM, "--listen", "127.0.0.1:0", "--quiet"};
    words.insert(words.end(), options.begin(), options.end());
    // The pointers lead into the strings of words, so words must neither grow nor go before the
    // spawn.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that adddup2 makes
    // as its standard output stays open.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // If the test kept this write end open, read would not see the end of the pipe when the child
    // exits early.
    close(out[1]);
    // "coralbay-locator listening on 127.0.0.1:PORT  (...)" once it listens.
    std::string line;
    char c;
    pollfd readable{out[0], POLLIN, 0};
    // Stops at the newline, at the end of the pipe or after 10 seconds without output, so a
    // program that hangs cannot hang the test.
    while (line.find('\n') == std::string::npos && poll(&readable, 1, 10000) > 0 && read(out[0], &c, 1) == 1) {
      line += c;
    }
    close(out[0]);
    const std::size_t colon = line.find("127.0.0.1:");
    if (colon != std::string::npos) port_ = static_cast<std::uint32_t>(std::stoul(line.substr(colon + 10)));
  }

  ~LocatorProcess() {
    // pid_ is -1 when nothing was started, and kill with -1 would signal every process the test
    // may signal.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Waits for the process to end and reaps it, so none is left over for the next case.
    waitpid(pid_, nullptr, 0);
  }

  LocatorProcess(const LocatorProcess&) = delete;
  LocatorProcess& operator=(const LocatorProcess&) = delete;

  std::uint32_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint32_t port_ = 0;
};

// Each entry has its own address and port, so an entry that was written by mistake or put in the
// wrong place shows in the comparison.
const ServerList kUntouched = {{{1, 11}, {2, 22}, {3, 33}, {4, 44}}};

struct Case {
  const char* what;
  std::vector<std::string> options;  // of coralbay-locator
  std::string brand;                 // the installer's
  Lines lines;                       // reports of one Start
  ServerList casinos;                // the list afterwards
};

// Runs one Start of a locator client against a fresh coralbay-locator.
void RunCase(const Case& c) {
  SCOPED_TRACE(c.what);
  testing::TestApplication();
  LocatorProcess server(c.options);
  ASSERT_NE(server.port(), 0u);
  // Both set entries lead to the same process; the other two stay 0, which stands for no server.
  const ServerList locators = {{{kLoopback, server.port()}, {kLoopback, server.port()}}};
  ServerList casinos = kUntouched;
  RecordingReport report;
  ServerLocator locator(locators, casinos, c.brand, report);
  // Well below the default of 60 seconds, so the case of a silent locator ends soon.
  locator.SetReplyTimeout(1s);
  locator.Start();
  ASSERT_TRUE(RunUntil([&] { return !report.lines.empty(); }));
  // Keeps the event loop turning after the first report, so a second one would show up in lines.
  RunFor(100ms);
  EXPECT_EQ(report.lines, c.lines);
  EXPECT_EQ(casinos, c.casinos);
}

TEST(ServerLocatorPeerTest, RepliesFillTheCasinoList) {
  // 8 + 52 = 60 characters; what follows the digits of the last part does not count, so this still
  // reads as 10.0.0.1.
  const std::string sixty = "10.0.0.1" + std::string(52, 'x');
  const Case cases[] = {
      {"first address and two names",
       {"--casino", "10.1.2.3:9000", "--name", "10.0.0.5", "--name", "localhost", "--names-port", "7000"},
       "Coralbay",
       {"done"},
       {{{Ip(10, 1, 2, 3), 9000}, {Ip(10, 0, 0, 5), 7000}, {Ip(127, 0, 0, 1), 7000}, kUntouched[3]}}},
      {"first address 0 and two names",
       {"--name", "10.0.0.1", "--name", "10.0.0.2", "--names-port", "7000"},
       "Coralbay",
       {"done"},
       {{{Ip(10, 0, 0, 1), 7000}, {Ip(10, 0, 0, 2), 7000}, kUntouched[2], kUntouched[3]}}},
      {"first address and five names",
       {"--casino", "10.1.2.3:9000", "--name", "10.0.0.1", "--name", "10.0.0.2", "--name", "10.0.0.3", "--name",
        "10.0.0.4", "--name", "10.0.0.5"},
       "Coralbay",
       {"done"},
       {{{Ip(10, 1, 2, 3), 9000}, {Ip(10, 0, 0, 1), 9000}, {Ip(10, 0, 0, 2), 9000}, {Ip(10, 0, 0, 3), 9000}}}},
      {"a 60-character name and a short form",
       {"--name", sixty, "--name", "10.20", "--names-port", "7000"},
       "Coralbay",
       {"done"},
       {{{Ip(10, 0, 0, 1), 7000}, {Ip(10, 20, 0, 0), 7000}, kUntouched[2], kUntouched[3]}}},
      {"no address at all", {}, "Coralbay", {"retry: Communication error.  Could not find casino address."},
       kUntouched},
      {"another brand", {"--casino", "10.1.2.3:9000"}, "Elsewhere", {"fail: Could not find casino address."},
       kUntouched},
      {"a 300-character brand is sent as its first 250",
       {"--brand", std::string(300, 'b'), "--casino", "10.1.2.3:9000"},
       std::string(300, 'b'),
       {"done"},
       {{{Ip(10, 1, 2, 3), 9000}, kUntouched[1], kUntouched[2], kUntouched[3]}}},
  };
  for (const Case& c : cases) RunCase(c);
}

// Every case adds one fault to the same working options, so a changed outcome comes from the fault
// alone. The split, glued and slow replies must still end in "done" with the served list; the
// other cases leave the list untouched.
TEST(ServerLocatorPeerTest, FaultsOfTheLocatorAreReportedOnce) {
  const std::vector<std::string> serving = {"--casino", "10.1.2.3:9000", "--name", "10.0.0.7"};
  // Copies serving on each call, so the rules of earlier cases do not pile up.
  const auto with = [&](std::string rule) {
    std::vector<std::string> options = serving;
    options.insert(options.end(), {"--fault", std::move(rule)});
    return options;
  };
  // The name carries port 9000 like the first address, as serving gives no --names-port.
  const ServerList served = {{{Ip(10, 1, 2, 3), 9000}, {Ip(10, 0, 0, 7), 9000}, kUntouched[2], kUntouched[3]}};
  const Case cases[] = {
      {"error 1", with("1 error 1"), "Coralbay", {"fail: Could not find casino address."}, kUntouched},
      {"error 2", with("1 error 2"), "Coralbay", {"retry: Error in data sent to server."}, kUntouched},
      {"error 3", with("1 error 3"), "Coralbay", {"retry: Error received from server."}, kUntouched},
      {"error 4", with("1 error 4"), "Coralbay", {"fail: Error sending data to server."}, kUntouched},
      {"error 0xAB", with("1 error 0xAB"), "Coralbay", {"retry: Unrecognized server error (ab)"}, kUntouched},
      {"a 4-byte error reply", with("1 garbage 04 45 01 00"), "Coralbay", {"retry: Unrecognized server error."},
       kUntouched},
      {"an error reply with length 2", with("1 garbage 02 45 01"), "Coralbay", {"retry: Communication error."},
       kUntouched},
      {"a reply of another type", with("1 garbage 03 58 01"), "Coralbay", {"retry: Communication error."},
       kUntouched},
      {"close on accept", with("1 close"), "Coralbay", {"retry: Communication error."}, kUntouched},
      {"silence", with("1 silence"), "Coralbay", {"retry: Communication error."}, kUntouched},
      {"a reply split byte by byte", with("1 split 1 2ms"), "Coralbay", {"done"}, served},
      {"a reply glued to an error reply", with("1 glue 03 45 01"), "Coralbay", {"done"}, served},
      {"a slow reply", with("1 slow 100ms"), "Coralbay", {"done"}, served},
  };
  for (const Case& c : cases) RunCase(c);
}

// Which report a random reply leads to is left open; the test only asks that there is one and no
// second. The seed is part of the fault rule and of the trace, so a failure names the run to
// repeat.
TEST(ServerLocatorPeerTest, RandomRepliesGiveExactlyOneReport) {
  for (int seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    LocatorProcess server({"--casino", "10.1.2.3:9000", "--fault", "1 random 40 " + std::to_string(seed)});
    ASSERT_NE(server.port(), 0u);
    const ServerList locators = {{{kLoopback, server.port()}}};
    ServerList casinos = kUntouched;
    RecordingReport report;
    ServerLocator locator(locators, casinos, "Coralbay", report);
    // A random reply may look unfinished to the client, and then only this time-out brings the
    // report.
    locator.SetReplyTimeout(200ms);
    locator.Start();
    ASSERT_TRUE(RunUntil([&] { return !report.lines.empty(); }));
    RunFor(50ms);
    EXPECT_EQ(report.lines.size(), 1u);
  }
}

// One process serves both attempts: the first gets error 2, which is retried, and the second must
// get the real reply over a new connection.
TEST(ServerLocatorPeerTest, TheNextStartAfterARetryTakesTheReply) {
  testing::TestApplication();
  LocatorProcess server({"--casino", "10.1.2.3:9000", "--fault", "1 error 2"});
  ASSERT_NE(server.port(), 0u);
  const ServerList locators = {{{kLoopback, server.port()}, {kLoopback, server.port()}}};
  ServerList casinos = kUntouched;
  RecordingReport report;
  ServerLocator locator(locators, casinos, "Coralbay", report);
  locator.Start();
  ASSERT_TRUE(RunUntil([&] { return report.lines.size() == 1; }));
  locator.Disconnect();  // as the dialog does before its count-down
  locator.Start();
  ASSERT_TRUE(RunUntil([&] { return report.lines.size() == 2; }));
  RunFor(50ms);
  EXPECT_EQ(report.lines, (Lines{"retry: Error in data sent to server.", "done"}));
  EXPECT_EQ(casinos[0], (ServerEntry{Ip(10, 1, 2, 3), 9000}));
  // The retry moved the position from 0 to 1, and a completed phase leaves it there.
  EXPECT_EQ(locator.position(), 1u);
}

}  // namespace
}  // namespace install
