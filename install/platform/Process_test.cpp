#include "install/platform/Process.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(StartProgram, SetsTheExecutableBitAndStartsWithoutWaiting) {
  TestFolder folder;
  const fs::path marker = folder.path() / "started";
  // Written without the executable bit, as an unpacked file would be.
  const fs::path program = folder.Write("casino.sh", "#!/bin/sh\necho started > '" + marker.string() + "'\n");

  ASSERT_TRUE(StartProgram(program));

  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  for (int i = 0; i < 500 && TestFolder::Read(marker) != "started\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(TestFolder::Read(marker), "started\n");
}

// The client starts with SIGPIPE at its default even when the installer
// ignores it (as it does while it talks to a package server): a program
// started by hand gets the default, so one started after an install must too.
TEST(StartProgram, StartsTheProgramWithSignalsAtTheirDefault) {
  TestFolder folder;
  const fs::path report = folder.path() / "signals";
  const fs::path program = folder.Write(
      "casino.sh", "#!/bin/sh\ngrep SigIgn /proc/$$/status > '" + report.string() + ".part'\nmv '" +
                       report.string() + ".part' '" + report.string() + "'\n");
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  const bool started = StartProgram(program);
  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_TRUE(started);

  for (int i = 0; i < 1000 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string line = TestFolder::Read(report);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}

// A program that can already run is not touched (its change time stays),
// so one on a read-only disc or owned by another user still starts.
TEST(StartProgram, LeavesARunnableProgramAlone) {
  TestFolder folder;
  const fs::path program = folder.Write("casino.sh", "#!/bin/sh\n");
  fs::permissions(program, fs::perms::owner_all);
  struct stat before{};
  ASSERT_EQ(::stat(program.c_str(), &before), 0);
  // Past the file-system clock's granularity, so a chmod would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));

  ASSERT_TRUE(StartProgram(program));

  struct stat after{};
  ASSERT_EQ(::stat(program.c_str(), &after), 0);
  EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
  EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
}

// A program that is executable already starts even where its mode cannot be
// changed (another owner, a read-only mount). /bin/true belongs to root, so
// a child running as another user may not chmod it.
TEST(StartProgram, StartsAnExecutableWhoseModeCannotBeChanged) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(StartProgram("/bin/true") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not started, 2: could not drop root";
}

TEST(StartProgram, MissingProgramFails) {
  TestFolder folder;
  EXPECT_FALSE(StartProgram(folder.path() / "casino.exe"));
}

}  // namespace
}  // namespace install
