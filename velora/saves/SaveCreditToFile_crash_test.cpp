#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "velora/saves/SaveCreditCodePas.h"
#include "velora/saves/SaveCreditToFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 300;  // about 25 KB, so a write takes a while
constexpr int kKills = 60;

// The writer process (SaveCrashWriter.cpp) rewriting `path` until killed.
class Writer {
 public:
  explicit Writer(const fs::path& path) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    const std::string count = std::to_string(kRecords);
    std::string program = SAVE_CRASH_WRITER;
    std::string file = path.string();
    char* argv[] = {program.data(), file.data(), const_cast<char*>(count.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    ready_fd_ = pipe_fds[0];
  }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    Kill();
    if (ready_fd_ >= 0) ::close(ready_fd_);
  }

  // Waits until the first rewrite is done; false when the writer never got there.
  bool WaitUntilWriting() {
    if (pid_ < 0) return false;
    pollfd ready{ready_fd_, POLLIN, 0};
    char byte;
    return ::poll(&ready, 1, 10000) == 1 && ::read(ready_fd_, &byte, 1) == 1;
  }

  // Kills the writer wherever it is; true when the kill ended it.
  bool Kill() {
    if (pid_ < 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;     // the running writer, -1 when none
  int ready_fd_ = -1;  // read end of the writer's standard output
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks that the file holds every record whole, each of some round.
void ExpectEveryRecordWhole(const fs::path& path) {
  const std::string text = ReadAll(path);
  int k = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, ++k) {
    const std::string line = text.substr(start, end - start);
    SCOPED_TRACE(line);
    EXPECT_EQ(SaveCodec::ReadSaveName(line), "Player " + std::to_string(k));
    const std::uint32_t credit = SaveCodec::ReadSaveCredit(line);
    EXPECT_EQ(credit % 100000, 2000u + k) << "record " << k << " is damaged";
  }
  EXPECT_EQ(start, text.size()) << "the file ends in a partial line";
  EXPECT_EQ(k, kRecords);
}

TEST(SaveFileCrashTest, KillingAWriterNeverDamagesTheSaves) {
  std::string pattern = (fs::temp_directory_path() / "velora-crash-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const fs::path path = folder / "save.dat";
  {
    std::ofstream out(path, std::ios::binary);
    for (int k = 0; k < kRecords; ++k) {
      out << SaveCodec::MakeSaveRecord(2000 + k, "Player " + std::to_string(k), "d", "t") << "\r\n";
    }
  }
  ExpectEveryRecordWhole(path);

  std::mt19937 random(20021910);  // fixed, so every run tries the same moments
  std::uniform_int_distribution<int> delay_us(0, 20000);
  int killed_mid_write = 0;
  for (int kill = 0; kill < kKills && !HasFailure(); ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    Writer writer(path);
    ASSERT_TRUE(writer.WaitUntilWriting());
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ASSERT_TRUE(writer.Kill());

    // A temporary file left beside the saves shows the kill hit a rewrite.
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path() != path) {
        ++killed_mid_write;
        fs::remove(entry.path());
      }
    }
    ExpectEveryRecordWhole(path);
  }
  fs::remove_all(folder);
  EXPECT_GT(killed_mid_write, 0) << "no kill landed inside a rewrite";
}

}  // namespace
