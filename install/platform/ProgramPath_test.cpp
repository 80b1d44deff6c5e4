/*
 * Checks ProgramPath against the running test binary, which must therefore keep the file name
 * install_platform_test.
 */
#include "install/platform/ProgramPath.h"

#include <gtest/gtest.h>

namespace install {
namespace {

TEST(ProgramPath, NamesThisTestProgram) {
  const std::filesystem::path path = ProgramPath();
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "install_platform_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace install
