#include "install/platform/Process.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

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

TEST(StartProgram, MissingProgramFails) {
  TestFolder folder;
  EXPECT_FALSE(StartProgram(folder.path() / "casino.exe"));
}

}  // namespace
}  // namespace install
