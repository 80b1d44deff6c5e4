/*
 * Covers the user-dirs.dirs parser, the shell folder lookup and the menu name check. The parser
 * and menu name tests are tables of plain text with invented folders and need nothing on disk. The
 * lookup test changes environment variables and creates folders, so it runs inside a
 * TemporaryHome, which puts the variables back at the end.
 */
#include "install/shell/ShellFolders.h"

#include "install/shell/SetupTestSupport.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(DesktopFolderFromUserDirs, ReadsTheDesktopLine) {
  // The rows without a result are a relative, an unclosed and an unquoted value, and an empty
  // file.
  const struct {
    const char* text;
    std::optional<fs::path> expected;
  } cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", fs::path("/home/u/Desktop")},
      {"# XDG_DESKTOP_DIR=\"$HOME/Old\"\nXDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n  XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n",
       fs::path("/home/u/Schreibtisch")},
      {"XDG_DESKTOP_DIR=\"/data/desk top\"", fs::path("/data/desk top")},
      {"XDG_DESKTOP_DIR=\"$HOME\"", fs::path("/home/u")},
      {"XDG_DESKTOP_DIR=\"$HOME/a \\\"b\\\" \\$c\"", fs::path("/home/u/a \"b\" $c")},
      {"XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"", fs::path("/home/u/B")},  // the last one wins
      {"XDG_DESKTOP_DIR=\"relative/Desktop\"", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/unclosed", std::nullopt},
      {"XDG_DESKTOP_DIR=$HOME/Desktop", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DesktopFolderFromUserDirs(c.text, "/home/u"), c.expected) << c.text;
  }
}

TEST(GetShellFolders, XdgFoldersBelowTheHomeFolder) {
  TemporaryHome home;
  // Starting with "old" shows that earlier content is replaced, not appended to.
  std::string startMenu = "old";
  std::string desktop = "old";
  GetShellFolders(startMenu, desktop);
  EXPECT_EQ(startMenu, home.applications().string() + "/");
  EXPECT_TRUE(fs::is_directory(home.applications()));  // created when missing
  EXPECT_EQ(desktop, (home.path() / "Desktop/").string());
  EXPECT_FALSE(fs::exists(home.path() / "Desktop"));  // never created

  // TemporaryHome unsets XDG_CONFIG_HOME, so the file is looked for in ~/.config.
  home.folder().Write(".config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
  ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  GetShellFolders(startMenu, desktop);
  EXPECT_EQ(startMenu, (home.path() / "data/applications/").string());
  // Neither "data" nor the level below it existed, so the whole chain was created.
  EXPECT_TRUE(fs::is_directory(home.path() / "data/applications"));
  EXPECT_EQ(desktop, (home.path() / "Bureau/").string());

  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  ::setenv("XDG_DATA_HOME", "relative", 1);
  GetShellFolders(startMenu, desktop);
  EXPECT_EQ(startMenu, home.applications().string() + "/");
}

TEST(MenuFolder, BothSeparatorsAndNamesThatWouldLeaveTheFolder) {
  // "a/../b" is refused although it would end inside "/m/", and "c:x" shows that a lower-case
  // drive letter counts too.
  const struct {
    const char* name;
    std::optional<fs::path> expected;
  } cases[] = {
      {"Coralbay", fs::path("/m/Coralbay/")},
      {"Tidewell\\Coralbay", fs::path("/m/Tidewell/Coralbay/")},
      {"Tidewell/Coralbay", fs::path("/m/Tidewell/Coralbay/")},
      {"Coralbay Casino", fs::path("/m/Coralbay Casino/")},
      {"", fs::path("/m/")},
      {"a..b", fs::path("/m/a..b/")},
      {"..", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"a/../b", std::nullopt},
      {"/etc", std::nullopt},
      {"\\etc", std::nullopt},
      {"C:\\Windows", std::nullopt},
      {"c:x", std::nullopt},
  };
  for (const auto& c : cases) {
    // Paths compare element by element and a final separator counts as an empty element, so
    // "/m/Coralbay" without it would fail here.
    EXPECT_EQ(MenuFolder("/m/", c.name), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace install
