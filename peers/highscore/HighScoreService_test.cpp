// The velora-highscore program as an operator runs it: its scores survive a
// restart and a kill -9 in the middle of a burst of submissions, and a
// database it cannot use stops it with the reason, untouched.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "peers/highscore/ScoreStore.h"

// POSIX leaves this declaration to the program. Service copies these variables into the child's
// environment.
extern char** environ;

namespace highscore_peer {
namespace {

namespace fs = std::filesystem;

// Reads what fd delivers until it closes or `limit` passes; with untilNewline,
// only up to the first line's end.
std::string ReadFrom(int fd, bool untilNewline, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  std::string text;
  // One deadline for the whole call, so output that trickles in cannot extend it with every read.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!(untilNewline && text.find('\n') != std::string::npos)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    // A timeout is not reported as such: the caller gets whatever arrived so far, possibly
    // nothing.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    // Byte by byte in line mode, so that nothing after the newline is taken out of the pipe and
    // lost to a later read.
    const ssize_t got = ::read(fd, buffer, untilNewline ? 1 : sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

// The service as a child process, its output on pipes.
class Service {
 public:
  // Starts the program and blocks until its first output line, so a port other than 0 means the
  // service has announced its address.
  Service(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {}) {
    int out[2], err[2];
    // The child keeps only the copies that dup2 makes on 1 and 2, since those lose the
    // close-on-exec flag. A stray write end in another child would keep the pipe from ever
    // reporting its end.
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv = {HIGHSCORE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // These pointers lead into the strings of argv, which therefore must not change or move before
    // posix_spawn; env and envp below work the same way.
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    // The test's own variables come first because getenv commonly returns the first match, so they
    // win over an inherited variable of the same name.
    std::vector<std::string> env = environment;
    for (char** variable = environ; *variable; ++variable) env.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : env) envp.push_back(variable.data());
    envp.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, HIGHSCORE_PROGRAM, &actions, nullptr, args.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends are closed by now, so reading ends when the child exits.
    out_ = out[0];
    err_ = err[0];
    // "velora high-score service on http://127.0.0.1:PORT/velora/, ..."
    const std::string line = ReadFrom(out_, true);
    const std::size_t at = line.find("http://127.0.0.1:");
    if (at != std::string::npos) port_ = static_cast<std::uint16_t>(std::stoi(line.substr(at + 17)));
  }
  ~Service() {
    // Wait sets pid_ to -1, and kill with -1 would signal every process this user may reach, so a
    // child already waited for is skipped.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    ::close(out_);
    ::close(err_);
  }

  std::uint16_t port() const { return port_; }  // 0: the service did not start
  void Signal(int signal) { ::kill(pid_, signal); }
  // The exit status, or -1 when a signal ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Reads until the child closes its error output, so it returns promptly after an exit but takes
  // the full 20 s on a service that keeps running.
  std::string Errors() { return ReadFrom(err_, false); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::uint16_t port_ = 0;
};

// One GET; the whole reply, or what came before the service went away.
std::string Get(std::uint16_t port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string reply;
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    // Ends when the service closes the connection; a killed one may leave the reply empty or cut
    // short.
    reply = ReadFrom(fd, false);
  }
  ::close(fd);
  return reply;
}

// The sendhigh.php address of a score with a valid check.
std::string Submission(const Score& score) {
  // Unsigned 32-bit arithmetic, wrapping as the service's check does. For "Ann", 3000 and r 9 it
  // is 3000 + 9 + 285 = 3294. The cast keeps bytes above 127 from being added as negative numbers.
  // Name and country go into the address unescaped, so they must be plain letters and digits.
  std::uint32_t check = score.credit + score.r;
  for (const char c : score.name) check += static_cast<unsigned char>(c);
  return "/velora/sendhigh.php?name=" + score.name + "&credit=" + std::to_string(score.credit) +
         "&country=" + score.country + "&r=" + std::to_string(score.r) + "&c=" + std::to_string(check);
}

// Wants the verdict as the entire first line of the body, so a reply cut off before its line end
// does not count as an acknowledgement.
bool Says(const std::string& reply, const std::string& verdict) {
  return reply.starts_with("HTTP/1.1 200 OK") && reply.find("\r\n\r\n" + verdict + "\r\n") != std::string::npos;
}

class HighScoreServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's folder; leftovers under
    // a reused id are removed below.
    folder_ = fs::temp_directory_path() / ("highscore-service-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // Runs after the test body, when the Service objects declared there have already been destroyed
  // and their children ended.
  void TearDown() override { fs::remove_all(folder_); }
  std::string Database() const { return (folder_ / "scores.db").string(); }

  fs::path folder_;
};

TEST_F(HighScoreServiceTest, ScoresOutliveARestartInTheDefaultStateFolder) {
  const std::string state = "XDG_STATE_HOME=" + (folder_ / "state").string();
  {
    // No --db here, so the program has to pick its own place under XDG_STATE_HOME. The block ends
    // this first service before the second opens the same database.
    Service service({"--port", "0"}, {state});
    ASSERT_NE(service.port(), 0) << service.Errors();
    EXPECT_TRUE(Says(Get(service.port(), Submission({"Ann", 3000, "Chad", 9})), "OK database"));
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
  }
  EXPECT_TRUE(fs::exists(folder_ / "state" / "velora-highscore" / "scores.db"));
  Service again({"--port", "0"}, {state});
  ASSERT_NE(again.port(), 0) << again.Errors();
  EXPECT_NE(Get(again.port(), "/velora/highscore.php").find("<td>Ann</td><td>Chad</td><td>3000</td>"),
            std::string::npos);
  // The new process can know this score only from the file, so the refusal shows that the
  // uniqueness rule outlives a restart too.
  EXPECT_TRUE(Says(Get(again.port(), Submission({"Ann", 3000, "Chad", 9})), "ER exist"));
}

TEST_F(HighScoreServiceTest, EveryAcknowledgedScoreSurvivesAKillDuringABurstOnce) {
  constexpr int kSenders = 4;
  constexpr int kPerSender = 400;
  // One list per sender, each written by its own thread alone and read after the join, so it needs
  // no lock. The shared set of acknowledged targets does.
  std::vector<std::string> sent[kSenders];
  std::set<std::string> acknowledged;
  std::mutex mutex;
  std::atomic<int> acks{0};
  {
    Service service({"--port", "0", "--db", Database()});
    ASSERT_NE(service.port(), 0) << service.Errors();
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
      senders.emplace_back([&, s] {
        for (int i = 0; i < kPerSender; ++i) {
          // Sender and i make all 4 x 400 targets distinct, so an "ER exist" later can only mean
          // that this very score was kept.
          const std::string target = Submission({"p" + std::to_string(s), 1000u + i, "Chad", 1u + i});
          // Noted before sending, so a request the kill interrupts still counts as sent.
          sent[s].push_back(target);
          const std::string reply = Get(service.port(), target);
          if (reply.empty()) return;  // killed
          if (Says(reply, "OK database")) {
            const std::lock_guard lock(mutex);
            // Inserted before acks goes up, so once the main thread reads 100 the set holds at
            // least 100 targets.
            acknowledged.insert(target);
            ++acks;
          }
        }
      });
    }
    while (acks < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // SIGKILL cannot be caught, so the service gets no chance to flush or close its database.
    service.Signal(SIGKILL);
    EXPECT_EQ(service.Wait(), -1);
    // The senders stop at their first empty reply. They must be joined before the block ends,
    // because they use the service object, and before the lists are read without a lock.
    for (std::thread& sender : senders) sender.join();
  }
  ASSERT_GE(acknowledged.size(), 100u);

  // Restarted on the same database: every acknowledged score is known, and
  // those sent but not acknowledged may be taken now, once.
  {
    Service service({"--port", "0", "--db", Database()});
    ASSERT_NE(service.port(), 0) << service.Errors();
    for (const auto& targets : sent) {
      for (const std::string& target : targets) {
        const std::string reply = Get(service.port(), target);
        if (acknowledged.contains(target)) {
          EXPECT_TRUE(Says(reply, "ER exist")) << target << "\n" << reply;
        } else {
          // Both answers are right here: the kill may have come before the commit, or after it but
          // before the reply got through.
          EXPECT_TRUE(Says(reply, "OK database") || Says(reply, "ER exist")) << target << "\n" << reply;
        }
      }
    }
    // Stopped before the test opens the database itself, so the count below is taken with no other
    // process using the file.
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(), 0);
  }
  std::string error;
  const auto store = ScoreStore::Open(Database(), &error);
  ASSERT_TRUE(store) << error;
  std::size_t total = 0;
  for (const auto& targets : sent) total += targets.size();
  std::set<std::string> kept;
  for (const Score& score : store->All()) {
    // Rebuilding the address from a stored row gives a key for all four fields, comparable with
    // the targets that were sent. A failed insert means the same score has two rows.
    EXPECT_TRUE(kept.insert(Submission(score)).second) << "kept twice: " << Submission(score);
  }
  // Every sent target was submitted again after the restart, so each must now be there, whether or
  // not it was acknowledged before the kill.
  EXPECT_EQ(kept.size(), total);
  for (const std::string& target : acknowledged) EXPECT_TRUE(kept.contains(target)) << target;
}

TEST_F(HighScoreServiceTest, ADamagedDatabaseStopsTheServiceAndIsLeftAsItIs) {
  // The text stands where SQLite expects its own file header, so the first query in
  // ScoreStore::Open fails before anything is written. The file must not be empty, since SQLite
  // takes an empty file for a new database.
  const std::string noise = "This is not a database, and it must not be made one.\n" + std::string(5000, '\x17');
  // The temporary stream closes at the end of this statement, so all bytes are in the file before
  // the service starts.
  std::ofstream(Database(), std::ios::binary) << noise;
  Service service({"--port", "0", "--db", Database()});
  EXPECT_EQ(service.port(), 0);
  EXPECT_EQ(service.Wait(), 1);
  // Still readable after the exit, because the pipe keeps what the child wrote until this end is
  // closed.
  const std::string errors = service.Errors();
  // Pins the program's prefix and the path but not the reason after them, whose wording comes from
  // SQLite.
  EXPECT_NE(errors.find("velora-highscore: cannot start: " + Database() + ": "), std::string::npos) << errors;
  std::ifstream in(Database(), std::ios::binary);
  // Compares the whole content, so a changed header or an appended page would show.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), noise);
}

}  // namespace
}  // namespace highscore_peer
