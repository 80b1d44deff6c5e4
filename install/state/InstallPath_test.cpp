#include "install/state/InstallPath.h"

#include <gtest/gtest.h>

#include <climits>

#include <string>

namespace install {
namespace {

TEST(AbsoluteInstallPath, MakesEveryTypedPathAbsoluteBelowTheHomeFolder) {
  const std::string longName(PATH_MAX, 'n');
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
      {"/" + std::string(kMaxInstallPathLength, 'p'), nullptr},  // with its separator, one too many for the buffer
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
}

// Paths as long as the system takes: PATH_MAX with the separator and the
// terminating zero. One byte more is refused, and the dialogs' text says so.
TEST(AbsoluteInstallPath, TakesPathsUpToTheSystemsLimit) {
  // Levels of 200 characters to `length` in all.
  const auto path = [](std::size_t length) {
    std::string text;
    while (text.size() < length) text += "/" + std::string(std::min<std::size_t>(200, length - text.size() - 1), 'p');
    return text;
  };
  static_assert(kMaxInstallPathLength == PATH_MAX - 2);
  for (const std::size_t length : {std::size_t{259}, std::size_t{260}, std::size_t{1000}, kMaxInstallPathLength}) {
    EXPECT_EQ(AbsoluteInstallPath(path(length) + "/", "/home/u").value_or(""), path(length)) << length;
    EXPECT_TRUE(IsUsableInstallPath(path(length) + "/")) << length;
  }
  EXPECT_FALSE(AbsoluteInstallPath(path(kMaxInstallPathLength + 1), "/home/u"));
  EXPECT_FALSE(IsUsableInstallPath(path(kMaxInstallPathLength + 1) + "/"));
  EXPECT_EQ(UnusableDirectoryText(path(5000), "/home/u"),
            "The install directory is too long: 5000 characters.\r\nPlease choose a directory of at most " +
                std::to_string(kMaxInstallPathLength) + " characters.");
  // Relative texts count once made absolute below the home folder.
  EXPECT_NE(UnusableDirectoryText(std::string(kMaxInstallPathLength, 'p'), "/home/u").find("too long: 4102"),
            std::string::npos);
  EXPECT_EQ(UnusableDirectoryText("~", ""),
            "Could not use ~ as the install directory.\r\nPlease enter a full path or a folder below your home folder.");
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
