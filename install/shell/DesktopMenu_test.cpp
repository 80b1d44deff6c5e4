/*
 * Checks how menu names become file names, and then the real result of installing and removing a
 * menu and its icon. The naming tests work on text alone. The fixture's tests run the xdg-utils
 * tools against a temporary home folder and look at the files left there, so they need those tools
 * on the machine. They also hold the path helpers to the places where the tools really write.
 */
#include "install/shell/DesktopMenu.h"

#include "install/shell/SetupTestSupport.h"
#include "install/shell/ShellLink.h"

#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <set>

namespace install {
namespace {

namespace fs = std::filesystem;

// "My Games" becomes "my-games": letters go to lower case and the blank becomes '-', with no hash,
// because a blank counts as a plain character.
TEST(MenuFilesFor, NamesAreVendorPrefixedIdsWithoutDots) {
  const MenuFiles plain = MenuFilesFor("Coralbay", "My Games");
  EXPECT_EQ(plain.directory, "tidewell-my-games.directory");
  EXPECT_EQ(plain.client, "tidewell-coralbay.desktop");
  EXPECT_EQ(plain.uninstall, "tidewell-uninstall-coralbay.desktop");
  EXPECT_EQ(plain.icon, "tidewell-coralbay");
  EXPECT_EQ(MenuFilesFor("Coralbay", "").directory, "");  // entries straight in the menu

  // Names with other characters keep apart by a hash, and no id holds a
  // '.' before its extension (the tools cut names there).
  const char* names[] = {"Jeux \xc3\xa9t\xc3\xa9", "Jeux \xc3\xa0t\xc3\xa0", "a.b", "a b", "a\\b", "***", "Caf\xc3\xa9"};
  // Equal ids collapse in the set, so its size matches the list only if all differ. Both "Jeux"
  // names shrink to "jeux-t" and differ by their hash alone; "a b" stays "a-b", while "a.b" and
  // "a\b" each add their own hash to it.
  std::set<std::string> ids;
  for (const char* name : names) {
    const std::string id = MenuFilesFor("Coralbay", name).directory;
    EXPECT_TRUE(id.starts_with("tidewell-")) << id;
    // The first '.' must be the one of the extension, so cutting there loses none of the name.
    EXPECT_EQ(id.find('.'), id.size() - std::string_view(".directory").size()) << id;
    EXPECT_EQ(id.find_first_of(" /\\*"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), std::size(names));
  // The uninstaller works the names out again from the same texts, so a second call must give the
  // same id.
  EXPECT_EQ(MenuFilesFor("Coralbay", "a.b").directory, MenuFilesFor("Coralbay", "a.b").directory);
}

// A backslash passes, since only '/' reads as a level; MenuFilesFor turns it into '-' and adds a
// hash.
TEST(MenuNameError, OnlyASlashIsRefused) {
  EXPECT_TRUE(MenuNameError("Games/Cards"));
  EXPECT_TRUE(MenuNameError("/"));
  EXPECT_FALSE(MenuNameError("Games\\Cards"));
  EXPECT_FALSE(MenuNameError("Coralbay Casino"));
  EXPECT_NE(MenuNameError("Games/Cards").value_or("").find("\"/\""), std::string::npos);
}

class DesktopMenuTest : public ::testing::Test {
 protected:
  // The command need not exist: the entry is only installed and checked as text, never started.
  static std::string Entry(const std::string& name) {
    return DesktopEntryText(name, name, "/opt/Coralbay/casino.exe", std::nullopt, "tidewell-coralbay", "Game;");
  }
  // The files the tools write for this user, with HOME thrown away after.
  fs::path Data(const std::string& below) const { return home_.path() / ".local/share" / below; }
  // These two folders are spelled out rather than taken from the code under test, so that a wrong
  // DataHome or ConfigHome shows up.
  fs::path Config(const std::string& below) const { return home_.path() / ".config" / below; }

  TemporaryHome home_;
};

TEST_F(DesktopMenuTest, InstallMakesARealSubmenuAndUninstallRemovesExactlyIt) {
  const MenuFiles files = MenuFilesFor("Coralbay", "My Games");
  const ToolResult made = InstallMenu(files, "My Games", Entry("Coralbay"), Entry("Uninstall Coralbay"));
  ASSERT_TRUE(made.ok) << made.reason;

  const fs::path directory = Data("desktop-directories/tidewell-my-games.directory");
  // The name is "user-", the directory id up to its first '.', and ".menu". MenuMergeFile builds
  // the same name by itself, so the two must agree for the file to be found.
  const fs::path merge = Config("menus/applications-merged/user-tidewell-my-games.menu");
  EXPECT_EQ(DirectoryEntryFile(files.directory), directory);
  EXPECT_EQ(MenuMergeFile(files), merge);
  for (const fs::path& file : {directory, Data("applications/" + files.client), Data("applications/" + files.uninstall)}) {
    ASSERT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(DesktopFileComplaints(file), "") << file;
  }
  EXPECT_NE(TestFolder::Read(directory).find("Name=My Games\n"), std::string::npos);
  EXPECT_NE(TestFolder::Read(Data("applications/" + files.client)).find("Categories=Game;\n"), std::string::npos);
  const std::string menu = TestFolder::Read(merge);
  EXPECT_NE(menu.find("<Directory>tidewell-my-games.directory</Directory>"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<Filename>tidewell-coralbay.desktop</Filename>"), std::string::npos) << menu;
  EXPECT_NE(menu.find("<Filename>tidewell-uninstall-coralbay.desktop</Filename>"), std::string::npos) << menu;
  // The name comes back from the "Name=" line with its capital letters and blank, not from the id
  // "my-games". The exact list also shows that no other submenu was counted.
  EXPECT_EQ(InstalledMenuNames(), std::vector<std::string>{"My Games"});

  // A second brand joins the submenu; removing the first keeps what the
  // second still uses.
  const MenuFiles other = MenuFilesFor("Seabird", "My Games");
  // Both brands share the directory id, as it depends on the menu name alone, and so share one
  // merge file; their client and uninstall ids differ.
  ASSERT_TRUE(InstallMenu(other, "My Games", Entry("Seabird"), Entry("Uninstall Seabird")).ok);
  ASSERT_TRUE(UninstallMenu(files).ok);
  EXPECT_FALSE(fs::exists(Data("applications/" + files.client)));
  EXPECT_FALSE(fs::exists(Data("applications/" + files.uninstall)));
  EXPECT_TRUE(fs::exists(Data("applications/" + other.client)));
  // The submenu must outlive the first brand, or Seabird's entries would lose the folder that
  // names it.
  EXPECT_TRUE(fs::exists(directory));
  EXPECT_EQ(TestFolder::Read(merge).find("tidewell-coralbay.desktop"), std::string::npos);

  ASSERT_TRUE(UninstallMenu(other).ok);
  // With the last brand gone nothing uses the submenu, so its directory and merge files must go as
  // well.
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_FALSE(fs::exists(merge));
  EXPECT_FALSE(fs::exists(Data("applications/" + other.client)));
  EXPECT_TRUE(InstalledMenuNames().empty());
}

TEST_F(DesktopMenuTest, TheIconGoesIntoTheHicolorThemeAsPng) {
  // A square picture fills each size exactly, as scaling keeps the proportions; 64 is none of the
  // installed sizes, so each one is really scaled.
  QImage picture(64, 64, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  const ToolResult made = InstallMenuIcon(picture, "tidewell-coralbay");
  ASSERT_TRUE(made.ok) << made.reason;
  const fs::path icon = Data("icons/hicolor/48x48/apps/tidewell-coralbay.png");
  QImageReader reader(QString::fromStdString(icon.string()));
  EXPECT_EQ(reader.format().toStdString(), "png");
  EXPECT_EQ(reader.size(), QSize(48, 48));
  EXPECT_TRUE(fs::exists(Data("icons/hicolor/128x128/apps/tidewell-coralbay.png")));
  // The call returns nothing, so only the missing files show that it worked. 128 is the last size,
  // the one run without "--noupdate".
  UninstallMenuIcon("tidewell-coralbay");
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_FALSE(fs::exists(Data("icons/hicolor/128x128/apps/tidewell-coralbay.png")));
}

}  // namespace
}  // namespace install
