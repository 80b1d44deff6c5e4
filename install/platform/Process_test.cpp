#include "install/platform/Process.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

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

TEST(StartProgram, MissingProgramFails) {
  TestFolder folder;
  EXPECT_FALSE(StartProgram(folder.path() / "casino.exe"));
}

}  // namespace
}  // namespace install
