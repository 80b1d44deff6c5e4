#include "install/platform/DiskSpace.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace install {
namespace {

TEST(FreeDiskSpace, PathsNotMadeYetAskTheirNearestFolder) {
  TestFolder folder;
  const auto existing = FreeDiskSpace(folder.path());
  const auto planned = FreeDiskSpace(folder.path() / "Coralbay" / "installed");
  ASSERT_TRUE(existing.has_value());
  ASSERT_TRUE(planned.has_value());
  EXPECT_GT(*existing, 0u);
  // Same file system, asked moments apart: allow for other writers.
  const auto difference = *existing > *planned ? *existing - *planned : *planned - *existing;
  EXPECT_LT(difference, 64u * 1024 * 1024);
}

TEST(FreeDiskSpace, RelativePathsCountFromTheCurrentFolder) {
  EXPECT_TRUE(FreeDiskSpace("not-made-yet/sub").has_value());
}

// Results only: an empty path or a working folder that was deleted gives
// nothing, never an exception.
TEST(FreeDiskSpace, PathsThatCannotBeResolvedGiveNothing) {
  EXPECT_EQ(FreeDiskSpace(""), std::nullopt);

  TestFolder folder;
  const std::filesystem::path gone = folder.path() / "gone";
  std::filesystem::create_directory(gone);
  const std::filesystem::path before = std::filesystem::current_path();
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  std::filesystem::remove(gone);
  std::optional<std::uint64_t> relative;
  std::optional<std::uint64_t> absolute;
  EXPECT_NO_THROW(relative = FreeDiskSpace("Coralbay"));
  EXPECT_NO_THROW(absolute = FreeDiskSpace(folder.path() / "Coralbay"));
  std::filesystem::current_path(before);
  EXPECT_EQ(relative, std::nullopt);
  EXPECT_TRUE(absolute.has_value());  // an absolute path needs no working folder
}

}  // namespace
}  // namespace install
