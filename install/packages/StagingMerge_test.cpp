#include "install/packages/StagingMerge.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "install/platform/TestFolder.h"

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(StagingMerge, MovesTheStagingFolderOverTheInstallFolderAndRemovesIt) {
  TestFolder folder;
  const fs::path p = folder.path() / "Coralbay";
  const fs::path patch = p / kPatchFolderName;
  folder.Write(p / "casino.exe", "old");
  folder.Write(p / "keep.txt", "kept");
  folder.Write(patch / "casino.exe", "new");
  folder.Write(patch / "games/slots.dat", "reels");
  TestFolder outside;
  outside.Write("secret", "outside");
  fs::create_directory_symlink(outside.path(), patch / "link");
  const InstallRoot root = *InstallRoot::FromPath(p);

  MergeStagingFolder(root);

  EXPECT_EQ(TestFolder::Read(p / "casino.exe"), "new");
  EXPECT_EQ(TestFolder::Read(p / "keep.txt"), "kept");
  EXPECT_EQ(TestFolder::Read(p / "games/slots.dat"), "reels");
  EXPECT_FALSE(fs::exists(patch));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p / "link")));           // the link is not moved
  EXPECT_EQ(TestFolder::Read(outside.path() / "secret"), "outside");  // nor followed on delete

  MergeStagingFolder(root);  // nothing staged: nothing changes
  EXPECT_EQ(TestFolder::Read(p / "casino.exe"), "new");
}

// Links planted in the install folder: the staging folder itself, and a
// folder the merge moves files into (replaced by the real folder). Nothing
// outside is read or written.
TEST(StagingMerge, NeverEntersALinkOnEitherSide) {
  TestFolder folder;
  const fs::path p = folder.path() / "Coralbay";
  TestFolder outside;
  outside.Write("games/slots.dat", "outside reels");
  outside.Write("casino.exe", "outside client");
  fs::create_directories(p);
  fs::create_directory_symlink(outside.path(), p / kPatchFolderName);
  const InstallRoot root = *InstallRoot::FromPath(p);

  MergeStagingFolder(root);
  EXPECT_FALSE(fs::exists(p / "casino.exe"));
  EXPECT_EQ(TestFolder::Read(outside.path() / "casino.exe"), "outside client");

  fs::remove(p / kPatchFolderName);
  folder.Write(p / kPatchFolderName / "games/slots.dat", "new reels");
  fs::create_directory_symlink(outside.path() / "games", p / "games");
  MergeStagingFolder(root);
  EXPECT_EQ(TestFolder::Read(outside.path() / "games/slots.dat"), "outside reels");
  EXPECT_FALSE(fs::is_symlink(p / "games"));  // the link gave way to the folder
  EXPECT_EQ(TestFolder::Read(p / "games/slots.dat"), "new reels");
  EXPECT_FALSE(fs::exists(p / kPatchFolderName));
}

}  // namespace
}  // namespace install
