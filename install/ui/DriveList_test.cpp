/*
 * Checks the drive list against a made-up mount table laid over real folders, and the drive lookup
 * against a fixed list. ListDrives looks at the disk, so its mount points have to exist below the
 * test folder; DriveHolding compares paths only and needs none.
 */
#include "install/ui/DriveList.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(ListDrives, RootBlockNetworkAndDiscMountsAndTheHomeFolder) {
  TestFolder folder;
  const fs::path base = folder.path();
  for (const char* name : {"data", "nfs", "cd", "proc", "run", "snap", "home/u"}) fs::create_directories(base / name);
  // A regular file, so its entry is dropped although its device is under /dev/.
  folder.Write("hosts", "");
  const std::vector<MountEntry> mounts = {
      {"overlay", "/", "overlay"},
      {"/dev/sda1", base / "data", "ext4"},
      {"server:/export", base / "nfs", "nfs4"},
      {"/dev/sr0", base / "cd", "iso9660"},
      {"proc", base / "proc", "proc"},
      {"tmpfs", base / "run", "tmpfs"},
      {"/dev/loop3", base / "snap", "squashfs"},
      {"/dev/sda1", base / "hosts", "ext4"},  // a file bound over a file
      {"/dev/sda1", base / "data/", "ext4"},  // mounted twice: listed once
  };
  // The vectors compare element by element, so this must stay in path order.
  const std::vector<Drive> expected = {
      {"/", DriveType::Fixed},
      {base / "cd", DriveType::CdRom},
      {base / "data", DriveType::Fixed},
      {base / "home/u", DriveType::Fixed},
      {base / "nfs", DriveType::Remote},
  };
  // The home folder is passed with a trailing separator and must come back without it.
  EXPECT_EQ(ListDrives(mounts, base / "home/u/", folder.path() / "no-sysfs"), expected);
}

TEST(DriveHolding, TheDeepestDriveLevelByLevel) {
  // "/home/u" and "/media/cd" are also plain text prefixes of "/home/user2" and "/media/cdrom",
  // which must still fall to "/".
  const std::vector<Drive> drives = {{"/", DriveType::Fixed}, {"/media/cd", DriveType::CdRom}, {"/home/u", DriveType::Fixed}};
  const struct {
    const char* path;
    const char* drive;  // nullptr for none
  } cases[] = {
      {"/home/u/Coralbay", "/home/u"}, {"/home/u", "/home/u"},     {"/home/user2/x", "/"},
      {"/media/cdrom/x", "/"},         {"/media/cd/x", "/media/cd"}, {"relative/x", nullptr},
  };
  for (const auto& c : cases) {
    const Drive* drive = DriveHolding(c.path, drives);
    if (!c.drive) {
      EXPECT_EQ(drive, nullptr) << c.path;
    } else {
      // ASSERT leaves the test here on null, before the next line dereferences the pointer.
      ASSERT_NE(drive, nullptr) << c.path;
      EXPECT_EQ(drive->root, c.drive) << c.path;
    }
  }
}

}  // namespace
}  // namespace install
