/*
 * Pins down the free-space comparison through injected probes, so the results do not depend on the
 * disk the tests run on, and then the rounding and wording of the texts.
 */
#include "install/ui/FreeSpace.h"

#include <gtest/gtest.h>

namespace install {
namespace {

TEST(FreeSpace, RequiredMustBeStrictlyBelowFree) {
  EXPECT_DOUBLE_EQ(RequiredMegabytes("11.1"), 11.1);
  EXPECT_DOUBLE_EQ(RequiredMegabytes("nonsense"), 0.0);
  // 11.1 MB is 11.1 * 1048576 = 11639193.6 bytes, so the first two cases are the whole byte counts
  // on either side of the limit.
  const struct {
    std::uint64_t freeBytes;
    bool enough;
  } cases[] = {
      {11'639'193, false},  // 11.0999... MB
      {11'639'194, true},   // 11.1000002 MB
      {0, false},
      {6ull << 30, true},
  };
  for (const auto& c : cases) {
    const FreeSpaceProbe probe = [&](const std::filesystem::path&) { return std::optional(c.freeBytes); };
    EXPECT_EQ(IsEnoughSpace(RequiredMegabytes("11.1"), FreeMegabytes("/x/Coralbay", probe)), c.enough) << c.freeBytes;
  }
  EXPECT_FALSE(IsEnoughSpace(11.1, 11.1));
  // A probe without an answer counts as 0 MB free, which no requirement can be strictly below.
  const FreeSpaceProbe unknown = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(); };
  EXPECT_EQ(FreeMegabytes("/x", unknown), 0.0);
}

TEST(FreeSpace, WholeMegabytesToTheNearest) {
  // Halves go up, and a value that rounds to 0 shows as an empty text.
  const struct {
    double megabytes;
    const char* shown;
  } cases[] = {
      {0.0, ""}, {0.49, ""}, {0.5, "1"}, {11.1, "11"}, {11.5, "12"}, {6144.0, "6144"}, {5'000'000.4, "5000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeMegabytesText(c.megabytes), c.shown) << c.megabytes;
}

TEST(FreeSpace, NotEnoughSpaceText) {
  EXPECT_EQ(NotEnoughSpaceText("/home", "11.1"),
            "Not enough free space on drive /home.\r\nInstallation requires 11.1 MB.  Select\r\n"
            "Customize to choose a different directory.");
  EXPECT_EQ(DriveText("/"), "/");
}

}  // namespace
}  // namespace install
