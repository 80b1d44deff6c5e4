#include "install/platform/DiskSpace.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace install
