// The package client against the real package server: the server's program
// runs on a port of its own for each test, serving a root made by the
// publishing tool, and the client downloads through the headless download
// (both passes, merge and retry as the dialog does them).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "install/net/HeadlessDownload.h"
#include "install/net/NetTestSupport.h"
#include "install/packages/Package.h"
#include "install/platform/TestBytes.h"
#include "install/platform/TestFolder.h"

extern char** environ;

namespace install {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs a program to its end, its output dropped; its exit code, or -1.
int RunProgram(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The package server's program on 127.0.0.1 at a port the system picks, which
// it tells on its first line; stopped with SIGTERM when the object goes.
class ServerProcess {
 public:
  ServerProcess(const fs::path& root, const fs::path& faults) {
    std::vector<std::string> arguments = {CORALBAY_PACKAGE_SERVER, "--root", root.string(), "--listen",
                                          "127.0.0.1:0", "--quiet"};
    if (!faults.empty()) arguments.insert(arguments.end(), {"--faults", faults.string()});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipe[2];  // its output, where the first line tells the port
    if (::pipe2(pipe, O_CLOEXEC) != 0) return;
    log_ = pipe[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDERR_FILENO);
    if (posix_spawn(&child_, argv[0], &actions, nullptr, argv.data(), environ) != 0) child_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    // "coralbay-package-server listening on 127.0.0.1:PORT ..."
    std::string line;
    char c = 0;
    pollfd readable{log_, POLLIN, 0};
    while (child_ != 0 && line.find('\n') == std::string::npos && ::poll(&readable, 1, 10'000) > 0 &&
           ::read(log_, &c, 1) == 1) {
      line += c;
    }
    const std::size_t colon = line.rfind("127.0.0.1:");
    if (colon != std::string::npos) port_ = static_cast<std::uint32_t>(std::atoi(line.c_str() + colon + 10));
  }
  ~ServerProcess() {
    if (child_ != 0) {
      ::kill(child_, SIGTERM);
      int status = 0;
      ::waitpid(child_, &status, 0);
    }
    if (log_ >= 0) ::close(log_);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool ready() const { return port_ > kPackageServerPortOffset; }
  // The casino server whose port + 2052 is the server's.
  ServerList Casino() const {
    ServerList servers{};
    servers[0] = {testing::kLoopback, port_ - kPackageServerPortOffset};
    return servers;
  }

 private:
  pid_t child_ = 0;
  int log_ = -1;  // the read end of its output
  std::uint32_t port_ = 0;
};

// Bytes that compress well, and bytes that do not.
std::string Text(std::size_t size, int seed) {
  std::string text;
  while (text.size() < size) text += "Line " + std::to_string(text.size() % 977 + seed) + " of the casino's table rules.\n";
  text.resize(size);
  return text;
}

using Tree = std::map<std::string, std::string>;  // relative name -> content

// Every regular file below folder.
Tree ReadTree(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) tree[fs::relative(entry.path(), folder).string()] = TestFolder::Read(entry.path());
  }
  return tree;
}

// The names whose content differs between two trees, or that only one has.
std::vector<std::string> Differences(const Tree& actual, const Tree& expected) {
  std::vector<std::string> names;
  for (const auto& [name, content] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) {
      names.push_back("missing " + name);
    } else if (found->second != content) {
      names.push_back("differs " + name);
    }
  }
  for (const auto& [name, content] : actual) {
    if (!expected.contains(name)) names.push_back("extra " + name);
  }
  return names;
}

class PackageServerDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    ASSERT_TRUE(InitNetworking());
    sources_["Lobby"] = {{"empty.txt", ""}, {"lobby.bin", NoiseBytes(150'000, 1)}, {"data/rules.txt", Text(90'000, 1)}};
    sources_["Cashier"] = {{"cashier.bin", NoiseBytes(70'000, 2)}, {"sub/dir/notes.txt", Text(700, 2)}};
    sources_["Blackjack"] = {{"blackjack.dat", Text(300'000, 3)}, {"odd.bin", NoiseBytes(1234, 3)}};
    for (const auto& [package, files] : sources_) {
      for (const auto& [name, content] : files) folder_.Write(fs::path("source") / package / name, content);
    }
    ASSERT_EQ(RunProgram({CORALBAY_PUBLISH, (folder_.path() / "source").string(), root_.string()}), 0);
    for (const auto& [package, files] : sources_) {
      for (const auto& [name, content] : ReadTree(root_ / package)) expected_[name] = content;
    }
    packages_[0].SetName("Lobby");
    packages_[1].SetName("Cashier");
    packages_[2].SetName("Blackjack");
  }
  void TearDown() override { ShutdownNetworking(); }

  // Downloads all three packages with the faults of script (fault-script
  // lines; connections 1-3 are the game information pass, 4 the package
  // pass's first package).
  // A stall is noticed after stallTimeout; the default leaves a busy machine
  // time to encode the files on first use.
  HeadlessDownloadResult Download(const std::string& script = "", int maxRetries = 3,
                                  std::chrono::milliseconds stallTimeout = 10s) {
    fs::path faults;
    if (!script.empty()) faults = folder_.Write("faults", script);
    ServerProcess server(root_, faults);
    EXPECT_TRUE(server.ready());
    HeadlessDownloadOptions options;
    options.maxRetries = maxRetries;
    options.stallTimeout = stallTimeout;
    options.connectTimeout = 5s;
    return RunHeadlessDownload(server.Casino(), packages_, *InstallRoot::FromPath(install_), options);
  }

  // The install folder without the files the tests put beside the download.
  Tree Installed() const { return ReadTree(install_); }

  TestFolder folder_;
  const fs::path root_ = folder_.path() / "root";
  const fs::path install_ = folder_.path() / "Coralbay";
  std::map<std::string, Tree> sources_;  // package -> its files
  Tree expected_;                        // every served file, package files included
  std::array<Package, 3> packages_;
};

TEST_F(PackageServerDownloadTest, AFreshDownloadOfThreePackagesMatchesByteForByte) {
  const HeadlessDownloadResult result = Download();
  EXPECT_TRUE(result.installed);
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
  std::int64_t total = 0;
  for (const auto& [name, content] : expected_) total += static_cast<std::int64_t>(content.size());
  EXPECT_EQ(result.progress, total);
  EXPECT_EQ(result.reusedBytes, 0);
  EXPECT_EQ(packages_[0].Size() + packages_[1].Size() + packages_[2].Size(), total);
  EXPECT_FALSE(fs::exists(folder_.path() / "Coralbay" / "_patch"));
}

TEST_F(PackageServerDownloadTest, AnUpdateReusesTheUnchangedBlocks) {
  // An earlier version: a tenth of the big file changed, and a shorter copy
  // of a file whose size is no multiple of 512.
  std::string old = sources_["Blackjack"]["blackjack.dat"];
  for (std::size_t at = 100'000; at < 130'000; ++at) old[at] = static_cast<char>(old[at] ^ 0x5A);
  folder_.Write(install_ / "blackjack.dat", old);
  folder_.Write(install_ / "odd.bin", sources_["Blackjack"]["odd.bin"].substr(0, 1000));
  const HeadlessDownloadResult result = Download();
  EXPECT_TRUE(result.installed);
  EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
  EXPECT_GE(result.reusedBytes, 260'000 + 512);
}

TEST_F(PackageServerDownloadTest, ServerFaultsAreReportedAndRetriesFinishTheDownload) {
  struct Case {
    const char* script;
    std::vector<std::string> reports;
    std::chrono::milliseconds stallTimeout = 10s;
  };
  const std::string communication = "retry: Communication error.";
  const Case cases[] = {
      {"4 error 16", {"done", "retry: There was a problem transfering the package.", "done"}},
      {"2 error 0xAB", {"retry: Unrecognized server error (ab)", "done", "done"}},
      {"4 level0", {"done", "retry: Incorrect Server Protocol.", "done"}},
      {"4 stall 20000", {"done", communication, "done"}, 1500ms},
      {"4 close-mid-file 20000", {"done", communication, "done"}},
      {"4 wrong-digest data/rules.txt", {"done", "retry: Error downloading files.", "done"}},
      {"4 bad-reference", {"done", communication, "done"}},
      {"4 hostile-name ../escape", {"done", communication, "done"}},
      {"4 hostile-name /tmp/escape", {"done", communication, "done"}},
      {"4 hostile-name a\\\\..\\\\..\\\\escape", {"done", communication, "done"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    fs::remove_all(install_);
    const HeadlessDownloadResult result = Download(c.script, 3, c.stallTimeout);
    EXPECT_EQ(result.reports, c.reports);
    EXPECT_TRUE(result.installed);
    EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
    // Nothing was written beside the install folder and its staging folder.
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      EXPECT_TRUE(entry.path().filename() == "root" || entry.path().filename() == "source" ||
                  entry.path().filename() == "faults" || entry.path() == install_)
          << entry.path();
    }
  }
}

TEST_F(PackageServerDownloadTest, AFinalErrorEndsTheDownload) {
  const HeadlessDownloadResult result = Download("4 error 2");
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "fail: The package was not found."}));
  EXPECT_FALSE(result.installed);
}

TEST_F(PackageServerDownloadTest, AClosedTransferIsResumedFromTheMergedPartialFile) {
  // The connection of the big file closes part-way; the retry merges what
  // arrived and gets it again as a delta whose blocks are reused.
  const HeadlessDownloadResult result = Download("4 close-mid-file 120000");
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "retry: Communication error.", "done"}));
  EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
  EXPECT_GE(result.reusedBytes, 50'000);
}

TEST_F(PackageServerDownloadTest, VerificationDeletesOnlyTheFilesThatFailed) {
  const HeadlessDownloadResult result = Download("4- wrong-digest lobby.bin", 0);
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "retry: Error downloading files."}));
  // Without a retry nothing was merged: the staging folder holds the
  // verified files of the package, not the failed one.
  const Tree staged = ReadTree(folder_.path() / "Coralbay" / "_patch");
  EXPECT_EQ(staged.count("lobby.bin"), 0u);
  EXPECT_EQ(staged.at("data/rules.txt"), sources_["Lobby"]["data/rules.txt"]);
  EXPECT_EQ(staged.at("empty.txt"), "");
}

TEST_F(PackageServerDownloadTest, PartialFilesInTheStagingFolderAreResumed) {
  const fs::path patch = folder_.path() / "Coralbay" / "_patch";
  // Complete from an earlier run: finished by one block, nothing fetched.
  folder_.Write(patch / "lobby.bin", sources_["Lobby"]["lobby.bin"]);
  // Part there: fetched from its length on.
  folder_.Write(patch / "cashier.bin", sources_["Cashier"]["cashier.bin"].substr(0, 30'000));
  const HeadlessDownloadResult result = Download();
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "done"}));
  EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
  std::int64_t total = 0;
  for (const auto& [name, content] : expected_) total += static_cast<std::int64_t>(content.size());
  EXPECT_EQ(result.progress, total - 150'000 - 30'000);
}

TEST_F(PackageServerDownloadTest, AStalePartialLongerThanItsFileIsFetchedAgain) {
  folder_.Write(folder_.path() / "Coralbay" / "_patch" / "odd.bin", NoiseBytes(5000, 9));
  const HeadlessDownloadResult result = Download();
  EXPECT_EQ(result.reports, (std::vector<std::string>{"done", "retry: Communication error.", "done"}));
  EXPECT_EQ(Differences(Installed(), expected_), std::vector<std::string>{});
}

}  // namespace
}  // namespace install
