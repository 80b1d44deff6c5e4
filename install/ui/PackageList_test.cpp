#include "install/ui/PackageList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "install/net/PackageTransfer.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/packages/PackageFileTestSupport.h"
#include "install/platform/TestFolder.h"

namespace install {
namespace {

namespace fs = std::filesystem;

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

TEST(PackageList, MergeCopiesTheStagingFolderOverTheInstallFolderAndRemovesIt) {
  TestFolder folder;
  const fs::path p = folder.path() / "Coralbay";
  const fs::path patch = PatchFolderOf(p);
  ASSERT_EQ(patch.parent_path(), p);  // the staging folder lies inside the install folder
  folder.Write(p / "casino.exe", "old");
  folder.Write(p / "keep.txt", "kept");
  folder.Write(patch / "casino.exe", "new");
  folder.Write(patch / "games/slots.dat", "reels");
  TestFolder outside;
  outside.Write("secret", "outside");
  fs::create_directory_symlink(outside.path(), patch / "link");

  MergePatchDirectory(p);

  EXPECT_EQ(TestFolder::Read(p / "casino.exe"), "new");
  EXPECT_EQ(TestFolder::Read(p / "keep.txt"), "kept");
  EXPECT_EQ(TestFolder::Read(p / "games/slots.dat"), "reels");
  EXPECT_FALSE(fs::exists(patch));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p / "link")));       // the link is not copied
  EXPECT_EQ(TestFolder::Read(outside.path() / "secret"), "outside");  // nor followed on delete

  MergePatchDirectory(p);  // nothing staged: nothing changes
  EXPECT_EQ(TestFolder::Read(p / "casino.exe"), "new");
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

  EXPECT_TRUE(LoadInstalledPackage(p, lobby));
  EXPECT_EQ(lobby.text(), "text of Lobby");
  EXPECT_EQ(lobby.Size(), 4321u);
  EXPECT_EQ(lobby.ItemCount(), 1u);
  EXPECT_EQ(lobby.next(), &other);  // the links stay

  EXPECT_FALSE(LoadInstalledPackage(p, cashier));    // damaged
  EXPECT_FALSE(LoadInstalledPackage(p, blackjack));  // missing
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
  ASSERT_TRUE(WritePackageList(p, {links.begin(), links.end()}));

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
  folder.Write("installed/packages", "old list");
  // The temporary's place is taken by a folder, so nothing can be written.
  fs::create_directories(p / "installed" / ".packages.tmp" / "busy");
  Package lobby;
  lobby.SetName("Lobby");
  EXPECT_FALSE(WritePackageList(p, {&lobby}));
  EXPECT_EQ(TestFolder::Read(p / "installed/packages"), "old list");

  // Without any "installed" folder the list makes one.
  TestFolder fresh;
  EXPECT_TRUE(WritePackageList(fresh.path(), {&lobby}));
  EXPECT_EQ(ReadPackagesFrom(fresh.path() / "installed/packages").size(), 1u);
}

}  // namespace
}  // namespace install
