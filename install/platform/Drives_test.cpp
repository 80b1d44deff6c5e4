/*
 * Checks how a mount table is parsed and how a path is matched to its mount and then to a drive
 * type. One literal table feeds most tests, and the fixture adds a small sysfs tree in a test
 * folder, so the expected types do not depend on the machine's own disks. The last test differs:
 * it asks about the running program itself.
 */
#include "install/platform/Drives.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

// The doubled backslash leaves \040 in the text, the octal escape that the kernel's mount table
// uses for a blank in a name.
constexpr std::string_view kMounts =
    "/dev/nvme0n1p2 / ext4 rw,relatime 0 0\n"
    "proc /proc proc rw 0 0\n"
    "/dev/sr0 /media/cd iso9660 ro 0 0\n"
    "/dev/sr1 /media/dvd\\040disc udf ro 0 0\n"
    "server:/export /mnt/share nfs4 rw 0 0\n"
    "//host/games /mnt/games cifs rw 0 0\n"
    "/dev/sdb1 /media/stick vfat rw 0 0\n"
    "/dev/sdc /media/cdrom ext4 rw 0 0\n"
    "broken line\n";

TEST(MountTable, ParsesFieldsAndUnescapesBlanks) {
  const auto mounts = ParseMountTable(kMounts);
  // Nine lines go in; the last has two words, too few for an entry, and is dropped.
  ASSERT_EQ(mounts.size(), 8u);
  EXPECT_EQ(mounts[2].device, "/dev/sr0");
  EXPECT_EQ(mounts[2].mountPoint, "/media/cd");
  EXPECT_EQ(mounts[2].fileSystem, "iso9660");
  EXPECT_EQ(mounts[3].mountPoint, "/media/dvd disc");
}

// A sysfs folder given by the test: sdb is a removable disk with partition
// sdb1, sdc a fixed disk.
class DriveTypes : public ::testing::Test {
 protected:
  DriveTypes() {
    sysfs_.Write("devices/sdb/removable", "1\n");
    sysfs_.Write("devices/sdb/sdb1/partition", "1\n");
    sysfs_.Write("devices/sdc/removable", "0\n");
    // As in the real sysfs, class/block holds links into devices. sdb1 has no removable file of
    // its own; the flag lies one folder above its link's target.
    fs::create_directories(sysfs_.path() / "class" / "block");
    fs::create_directory_symlink(sysfs_.path() / "devices/sdb", sysfs_.path() / "class/block/sdb");
    fs::create_directory_symlink(sysfs_.path() / "devices/sdb/sdb1", sysfs_.path() / "class/block/sdb1");
    fs::create_directory_symlink(sysfs_.path() / "devices/sdc", sysfs_.path() / "class/block/sdc");
  }
  TestFolder sysfs_;
  std::vector<MountEntry> mounts_ = ParseMountTable(kMounts);
};

TEST_F(DriveTypes, OfPaths) {
  const struct {
    const char* path;
    DriveType type;
  } cases[] = {
      {"/media/cd/install.exe", DriveType::CdRom},
      {"/media/cd", DriveType::CdRom},
      {"/media/dvd disc/packages/lobby.zip", DriveType::CdRom},
      {"/media/cdrom/install.exe", DriveType::Fixed},  // not below /media/cd
      {"/media/cd/../stick/x", DriveType::Removable},
      {"/mnt/share/install.exe", DriveType::Remote},
      {"/mnt/games/install.exe", DriveType::Remote},
      {"/home/player/install.exe", DriveType::Fixed},
  };
  // The ".." case is expected to resolve to /media/stick before matching; /home/player has no
  // mount closer than "/".
  for (const auto& c : cases) {
    EXPECT_EQ(DriveTypeOfPath(c.path, mounts_, sysfs_.path()), c.type) << c.path;
  }
}

TEST_F(DriveTypes, DriveOfPathIsItsMountPoint) {
  const MountEntry* drive = DriveOf("/media/cd/sub/install.exe", mounts_);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(drive->mountPoint, "/media/cd");
  EXPECT_EQ(DriveOf("/anything", {}), nullptr);
  EXPECT_EQ(DriveTypeOfPath("/anything", {}, sysfs_.path()), DriveType::Unknown);
}

TEST_F(DriveTypes, LaterMountOverTheSamePointWins) {
  // With a disc mounted at /home, the path that fell to "/" in OfPaths, and was Fixed there,
  // becomes CdRom.
  mounts_.push_back({"/dev/sr0", "/home", "iso9660"});
  EXPECT_EQ(DriveTypeOfPath("/home/player/install.exe", mounts_, sysfs_.path()), DriveType::CdRom);
}

TEST(CdRomCheck, StaysTrueOnceACdRomWasFound) {
  const auto mounts = ParseMountTable(kMounts);
  CdRomCheck check;
  // This must be asked first: once a disc was found, the same question gives true, as the last
  // line shows.
  EXPECT_FALSE(check.IsRunningFromCdRom("/home/player/install.exe", mounts));
  EXPECT_TRUE(check.IsRunningFromCdRom("/media/cd/install.exe", mounts));
  // The disc is gone (or the table changed): the answer stays.
  EXPECT_TRUE(check.IsRunningFromCdRom("/media/cd/install.exe", {}));
  EXPECT_TRUE(check.IsRunningFromCdRom("/home/player/install.exe", mounts));
}

TEST(CdRomCheck, ThisTestDoesNotRunFromACdRom) {
  EXPECT_FALSE(IsRunningFromCdRom());
}

}  // namespace
}  // namespace install
