#include "install/state/InstallPath.h"

#include <gtest/gtest.h>

#include <string>

namespace install {
namespace {

TEST(AbsoluteInstallPath, MakesEveryTypedPathAbsoluteBelowTheHomeFolder) {
  const std::string longName(300, 'n');
  const struct {
    std::string typed;
    const char* expected;  // nullptr: none
  } cases[] = {
      {"Games", "/home/u/Games"},
      {"./Games", "/home/u/Games"},
      {"Games/Coralbay/", "/home/u/Games/Coralbay"},
      {"~/Games", "/home/u/Games"},
      {"~", "/home/u"},
      {"~other", "/home/u/~other"},  // no other user's home: a plain name
      {"/tmp/x/../y", "/tmp/y"},
      {"/a/./b/", "/a/b"},
      {"/a//b", "/a/b"},
      {"../../..", nullptr},  // the root
      {"/", nullptr},
      {"", nullptr},
      {longName, nullptr},
      {"/" + std::string(258, 'p'), nullptr},  // with its separator, one too many for the buffer
  };
  for (const auto& c : cases) {
    const std::optional<std::string> path = AbsoluteInstallPath(c.typed, "/home/u");
    if (!c.expected) {
      EXPECT_FALSE(path) << c.typed << " gave " << path.value_or("");
      continue;
    }
    ASSERT_TRUE(path) << c.typed;
    EXPECT_EQ(*path, c.expected) << c.typed;
    EXPECT_TRUE(IsUsableInstallPath(*path)) << c.typed;
  }
  // The longest that fits: 259 characters with the separator added later.
  EXPECT_EQ(AbsoluteInstallPath("/" + std::string(257, 'p') + "/", "/home/u").value_or(""), "/" + std::string(257, 'p'));
}

TEST(AbsoluteInstallPath, NeedsAnAbsoluteHomeForARelativePath) {
  for (const char* home : {"", "relative/home"}) {
    EXPECT_FALSE(AbsoluteInstallPath("Games", home)) << home;
    EXPECT_FALSE(AbsoluteInstallPath("~", home)) << home;
    EXPECT_EQ(AbsoluteInstallPath("/srv/Games", home).value_or(""), "/srv/Games") << home;
  }
  EXPECT_EQ(AbsoluteInstallPath("Games", "/home/u/./").value_or(""), "/home/u/Games");
}

}  // namespace
}  // namespace install
