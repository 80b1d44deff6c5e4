#include "install/ui/PackageList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/packages/PackageFileTestSupport.h"
#include "install/platform/TestFolder.h"

namespace install {
namespace {

namespace fs = std::filesystem;

InstallRoot Root(const fs::path& folder) { return *InstallRoot::FromPath(folder); }

// Writes a package's own file "installed/<name>" with one record.
void WritePackageFile(const fs::path& installPath, const std::string& name, std::uint32_t size) {
  fs::create_directories(installPath / "installed");
  Package package;
  package.SetName(name);
  package.SetText("text of " + name);
  package.SetSize(size);
  Package::Items items;
  items.push_back(std::make_unique<PackageItem>("casino.exe", "", 7));
  package.SetItems(std::move(items));
  auto file = OpenFile(installPath / "installed" / name, FileMode::Create);
  ASSERT_TRUE(file && WritePackageFileHeader(*file, 1) && WritePackageRecord(*file, package));
}

TEST(PackageList, LoadInstalledPackageTakesTheFilesRecordOrKeepsWhatItHad) {
  TestFolder folder;
  const fs::path p = folder.path();
  WritePackageFile(p, "Lobby", 4321);
  folder.Write("installed/Cashier", "PkgM but no more");

  Package lobby, cashier, blackjack;
  Package other;
  lobby.SetName("Lobby");
  lobby.SetNext(&other);
  cashier.SetName("Cashier");
  cashier.SetSize(99);
  blackjack.SetName("Blackjack");
  blackjack.SetSize(77);

  EXPECT_TRUE(LoadInstalledPackage(Root(p), lobby));
  EXPECT_EQ(lobby.text(), "text of Lobby");
  EXPECT_EQ(lobby.Size(), 4321u);
  EXPECT_EQ(lobby.ItemCount(), 1u);
  EXPECT_EQ(lobby.next(), &other);  // the links stay

  EXPECT_FALSE(LoadInstalledPackage(Root(p), cashier));    // damaged
  EXPECT_FALSE(LoadInstalledPackage(Root(p), blackjack));  // missing
  EXPECT_EQ(cashier.name(), "Cashier");
  EXPECT_EQ(cashier.Size(), 99u);
  EXPECT_EQ(blackjack.Size(), 77u);
}

TEST(PackageList, WritePackageListReplacesTheListWhole) {
  TestFolder folder;
  const fs::path p = folder.path();
  std::vector<Package> packages(3);
  std::vector<Package*> links;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    packages[i].SetName(std::string(kDownloadPackageNames[i]));
    packages[i].SetSize(static_cast<std::uint32_t>(100 * (i + 1)));
    packages[i].SetFlag(PackageFlag::Alternate, true);
    links.push_back(&packages[i]);
  }
  LinkInstalled(links);
  EXPECT_EQ(packages[0].prev(), nullptr);
  EXPECT_EQ(packages[0].next(), &packages[1]);
  EXPECT_EQ(packages[2].prev(), &packages[1]);
  EXPECT_EQ(packages[2].next(), nullptr);

  folder.Write("installed/packages", "an older, longer list that must go entirely");
  ASSERT_TRUE(WritePackageList(Root(p), {links.begin(), links.end()}));

  const std::vector<Package> read = ReadPackagesFrom(p / "installed/packages");
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t i = 0; i < read.size(); ++i) {
    EXPECT_EQ(read[i].name(), kDownloadPackageNames[i]);
    EXPECT_EQ(read[i].Size(), 100 * (i + 1));
    EXPECT_TRUE(read[i].installed());
    EXPECT_FALSE(read[i].alternate());
  }
  // Only the list is left: no temporary beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(p / "installed")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"packages"});
}

TEST(PackageList, AListThatCannotBeWrittenLeavesTheOldOne) {
  TestFolder folder;
  const fs::path p = folder.path();
  // The list's place is taken by a folder that is not empty, so the list
  // cannot be renamed into place; the temporary goes again.
  folder.Write("installed/packages/busy", "old");
  Package lobby;
  lobby.SetName("Lobby");
  EXPECT_FALSE(WritePackageList(Root(p), {&lobby}));
  EXPECT_EQ(TestFolder::Read(p / "installed/packages/busy"), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(p / "installed"), fs::directory_iterator()), 1);

  // Without any "installed" folder the list makes one.
  TestFolder fresh;
  EXPECT_TRUE(WritePackageList(Root(fresh.path()), {&lobby}));
  EXPECT_EQ(ReadPackagesFrom(fresh.path() / "installed/packages").size(), 1u);
}

// A run killed while it wrote the list leaves its temporary behind; the
// next run's list takes it away, and leaves a link or another name alone.
TEST(PackageList, AKilledRunsTemporaryGoesWithTheNextList) {
  TestFolder folder;
  TestFolder outside;
  const fs::path p = folder.path();
  folder.Write("installed/.packages.tmp.k1Ll3d", "half a list");
  folder.Write("installed/.packages.tmp.notmine", "another name");
  outside.Write("victim", "outside bytes");
  fs::create_symlink(outside.path() / "victim", p / "installed/.packages.tmp.L1nk3d");
  Package lobby;
  lobby.SetName("Lobby");

  ASSERT_TRUE(WritePackageList(Root(p), {&lobby}));

  EXPECT_FALSE(fs::exists(p / "installed/.packages.tmp.k1Ll3d"));
  EXPECT_TRUE(fs::is_symlink(p / "installed/.packages.tmp.L1nk3d"));
  EXPECT_EQ(TestFolder::Read(outside.path() / "victim"), "outside bytes");
  EXPECT_EQ(TestFolder::Read(p / "installed/.packages.tmp.notmine"), "another name");
  EXPECT_EQ(ReadPackagesFrom(p / "installed/packages").size(), 1u);
}

// Links planted where the list is written: the "installed" folder, the
// list's former fixed temporary name and the list itself. Nothing outside
// the install folder is written through them.
TEST(PackageList, AListIsNeverWrittenThroughALink) {
  struct Case {
    const char* what;
    const char* link;    // below the install folder
    bool folder;         // a link to the outside folder, else to its file
    bool written;        // the list still lands in its place
  };
  const Case cases[] = {
      {"the installed folder", "installed", true, false},
      {"the fixed temporary name", "installed/.packages.tmp", false, true},
      {"the list itself", "installed/packages", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFolder folder;
    TestFolder outside;
    outside.Write("victim", "outside bytes");
    fs::create_directories(folder.path() / "installed");
    if (std::string(c.link) == "installed") fs::remove(folder.path() / "installed");
    fs::create_symlink(c.folder ? outside.path() : outside.path() / "victim", folder.path() / c.link);
    Package lobby;
    lobby.SetName("Lobby");

    EXPECT_EQ(WritePackageList(Root(folder.path()), {&lobby}), c.written);

    EXPECT_EQ(TestFolder::Read(outside.path() / "victim"), "outside bytes");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
    if (c.written) {
      EXPECT_EQ(ReadPackagesFrom(folder.path() / "installed/packages").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace install
