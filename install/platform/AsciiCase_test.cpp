#include "install/platform/AsciiCase.h"

#include <gtest/gtest.h>

namespace install {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("LOBBY.ZIP"), "lobby.zip");
  EXPECT_EQ(AsciiLower("Software\\Tidewell@[`{"), "software\\tidewell@[`{");
  // Bytes above 127 (a dotted capital I in UTF-8, Latin-1 letters) stay.
  EXPECT_EQ(AsciiLower("\xC4\xB0\xC9\xDD"), "\xC4\xB0\xC9\xDD");
  EXPECT_TRUE(EqualsIgnoringAsciiCase("PACKAGES", "packages"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("packages", "package"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\xC9", "\xE9"));
}

}  // namespace
}  // namespace install
