/*
 * Puts a table of paths through the check that takes the home folder and the mounts as arguments.
 * Folders and a link are really made on disk, so link and ".." handling meets a real tree.
 */
#include "install/shell/InstallPathGuard.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(InstallPathGuard, RefusesEmptyHomeAndFileSystemRoots) {
  TestFolder folder;
  const fs::path home = folder.path() / "home";
  fs::create_directories(home / "Coralbay");
  fs::create_directories(folder.path() / "media/usb");
  fs::create_symlink(home, folder.path() / "home-link");
  // The mount exists only as this entry; "media/usb" is an ordinary folder.
  const std::vector<MountEntry> mounts = {{"/dev/sdb1", folder.path() / "media/usb", "vfat"}};

  // The accepted rows are near misses: "hom" is a textual prefix of "home" but no folder above it.
  const struct {
    fs::path path;
    bool deletable;
  } cases[] = {
      {"", false},
      {"/", false},
      {"//", false},
      {"/.", false},
      {home, false},
      {home / "", false},
      {home / "Coralbay/..", false},
      {home / "./", false},
      {folder.path() / "home-link/", false},  // the home folder through a link
      {folder.path() / "media/usb/", false},  // a mount point
      {folder.path() / "", false},            // a folder holding the home folder
      {home / "../home/Coralbay", true},
      {folder.path() / "hom", true},
      {home / "Coralbay/", true},
      {home / "Not yet made/", true},
      {folder.path() / "media/usb/Coralbay/", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDeletableInstallPath(c.path, home, mounts), c.deletable) << c.path;
  }
}

}  // namespace
}  // namespace install
