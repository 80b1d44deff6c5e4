/*
 * Runs InstallRoot against real folders in temporary directories to check that opens, renames and
 * deletions stay below the folder it names. Path acceptance is tested first, on text alone. The
 * fixture tests then share one tree whose links lead to a second, outside folder, and those that
 * could reach that folder finish by checking that its files are unchanged. The mount test needs a
 * process of its own, so its child reports back through an exit code.
 */
#include "install/platform/InstallRoot.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(InstallRoot, IsMadeOnlyFromAnAbsoluteNormalPath) {
  struct Case {
    const char* path;
    const char* folder;  // nullptr: refused
  };
  // Paths are refused, not normalised: reducing "/home/u/link/.." to "/home/u" as text would be
  // wrong when link is a symbolic link, since the kernel follows the link before going up. Only
  // one trailing slash is dropped.
  const Case cases[] = {
      {"/home/u/Coralbay", "/home/u/Coralbay"},
      {"/home/u/Coralbay/", "/home/u/Coralbay"},
      {"Games", nullptr},
      {"./Games", nullptr},
      {"~/Games", nullptr},
      {"", nullptr},
      {"/", nullptr},
      {"/home/u/Coralbay/.", nullptr},
      {"/home/u/link/..", nullptr},
      {"/tmp/x/../y", nullptr},
      {"/a/./b/", nullptr},
      {"/a//b", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<InstallRoot> root = InstallRoot::FromPath(c.path);
    if (!c.folder) {
      EXPECT_FALSE(root) << c.path;
      continue;
    }
    // ASSERT, not EXPECT, since the next lines dereference the optional.
    ASSERT_TRUE(root) << c.path;
    EXPECT_EQ(root->path(), fs::path(c.folder));
    // text() ends in one slash however the input was spelled: "/home/u/Coralbay" and
    // "/home/u/Coralbay/" both give "/home/u/Coralbay/".
    EXPECT_EQ(root->text(), std::string(c.folder) + "/");
  }
}

// A tree with links to an outside folder and file at every kind of place.
class InstallRootTest : public testing::Test {
 protected:
  void SetUp() override {
    outside_.Write("secret", "secret");
    outside_.Write("deep/file", "deep");
    // Goes before the links, which need Coralbay and Coralbay/sub to exist.
    folder_.Write("Coralbay/sub/file", "inside");
    fs::create_directory_symlink(outside_.path(), install_ / "linkdir");
    fs::create_symlink(outside_.path() / "secret", install_ / "sub/linkfile");
  }

  // Every file outside is still there with its bytes.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(TestFolder::Read(outside_.path() / "secret"), "secret");
    EXPECT_EQ(TestFolder::Read(outside_.path() / "deep/file"), "deep");
    // Counts the top level only, "secret" and "deep", so a file created through linkdir would make
    // it 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(outside_.path()), fs::directory_iterator()), 2);
  }

  TestFolder folder_;
  TestFolder outside_;
  // Members initialise in declaration order: install_ needs folder_, and root_ needs install_.
  const fs::path install_ = folder_.path() / "Coralbay";
  // Made before SetUp() writes the tree, so FromPath has to succeed for a folder that does not
  // exist yet.
  const InstallRoot root_ = *InstallRoot::FromPath(install_);
};

TEST_F(InstallRootTest, NeverOpensThroughALinkOrOutOfTheFolder) {
  // "../Coralbay/sub/file" would end at a real file inside the folder, yet it is refused because
  // the way there leaves the folder.
  for (const char* name : {"linkdir/secret", "sub/linkfile", "linkdir/new", "../Coralbay/sub/file",
                           "sub/../../x", "", "/etc/passwd"}) {
    // The second set would create or empty a file. An open that did so and still returned a
    // negative number is caught by the outside check at the end.
    for (int flags : {O_RDONLY, O_WRONLY | O_CREAT | O_TRUNC}) {
      for (bool create : {false, true}) {
        const int file = root_.OpenFile(name, flags, create);
        EXPECT_LT(file, 0) << name;
        if (file >= 0) ::close(file);
      }
    }
  }
  EXPECT_FALSE(root_.CreateFolders("linkdir/new"));
  EXPECT_FALSE(root_.Rename("sub/file", "linkdir/file"));
  EXPECT_FALSE(root_.RemoveFile("linkdir/secret"));
  EXPECT_FALSE(root_.IsFile("sub/linkfile"));
  EXPECT_FALSE(root_.IsFolder("linkdir"));
  // The counterpart to the refusals: a real file is found, and the refused Rename left its source
  // in place.
  EXPECT_TRUE(root_.IsFile("sub/file"));
  ExpectOutsideUntouched();
}

TEST_F(InstallRootTest, CreatesRenamesAndRemovesBelowTheFolder) {
  // Neither a nor a/b exists yet; passing true has them made on the way. Rename below likewise
  // makes the missing folder c.
  const int created = root_.OpenFile("a/b/new", O_WRONLY | O_CREAT, true);
  ASSERT_GE(created, 0);
  ASSERT_EQ(::write(created, "xy", 2), 2);
  ::close(created);
  EXPECT_EQ(TestFolder::Read(install_ / "a/b/new"), "xy");

  EXPECT_TRUE(root_.Rename("a/b/new", "c/moved"));
  EXPECT_EQ(TestFolder::Read(install_ / "c/moved"), "xy");
  // A link at the target name is replaced as a link, not written through.
  EXPECT_TRUE(root_.Rename("c/moved", "sub/linkfile"));
  // Reading follows links, so this alone would also pass after a write through the link; the
  // outside check at the end tells the two apart.
  EXPECT_EQ(TestFolder::Read(install_ / "sub/linkfile"), "xy");
  EXPECT_TRUE(root_.RemoveFile("sub/linkfile"));
  EXPECT_FALSE(root_.RemoveFile("sub/linkfile"));

  fs::path first;
  fs::path second;
  // Same arguments twice while the first file still exists, so the names must differ. The path
  // handed back is relative to the root and can be passed straight to IsFile.
  const int one = root_.CreateTemporary("installed", ".list.", first);
  const int two = root_.CreateTemporary("installed", ".list.", second);
  ASSERT_GE(one, 0);
  ASSERT_GE(two, 0);
  ::close(one);
  ::close(two);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), fs::path("installed"));
  EXPECT_TRUE(root_.IsFile(first));
  ExpectOutsideUntouched();
}

// The folder is held open: a link swapped into its place later is not
// entered, and the swapped-in folder is not deleted as the install folder.
TEST_F(InstallRootTest, KeepsTheFolderItOpened) {
  // The first use of root_ since the folder came into being, so this call is what opens it; it
  // must come before the rename.
  ASSERT_TRUE(root_.Exists());
  const fs::path moved = folder_.path() / "moved";
  fs::rename(install_, moved);
  fs::create_directory_symlink(outside_.path(), install_);

  EXPECT_LT(root_.OpenFile("secret", O_RDONLY), 0);  // not the folder the link names
  const int file = root_.OpenFile("sub/file", O_WRONLY | O_TRUNC);
  EXPECT_GE(file, 0);  // the file below the folder it opened, now at moved/
  if (file >= 0) ::close(file);
  // The file held "inside", so size 0 proves the truncating open reached the moved folder.
  EXPECT_EQ(fs::file_size(moved / "sub/file"), 0u);
  root_.DeleteAll();
  EXPECT_TRUE(fs::is_symlink(install_));
  ExpectOutsideUntouched();
}

TEST_F(InstallRootTest, AFolderThatIsALinkIsNeverOpened) {
  fs::create_directory_symlink(outside_.path(), folder_.path() / "Link");
  // FromPath accepts the name of a link; the refusal comes when the folder is used.
  const InstallRoot link = *InstallRoot::FromPath(folder_.path() / "Link");
  EXPECT_FALSE(link.Exists());
  EXPECT_FALSE(link.Create());
  link.DeleteAll();
  EXPECT_LT(link.OpenFile("secret", O_RDONLY), 0);
  ExpectOutsideUntouched();
}

TEST_F(InstallRootTest, DeletesTheTreeWithoutFollowingLinks) {
  folder_.Write("Coralbay/games/a/b/c", "deep inside");
  root_.DeleteTree("games");
  EXPECT_FALSE(fs::exists(install_ / "games"));
  root_.DeleteTree("linkdir");  // the link goes, not what it points to
  // symlink_status looks at the link itself; plain exists() would follow it, and a link left
  // dangling would pass as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(install_ / "linkdir")));
  ExpectOutsideUntouched();

  // Put back so that DeleteAll also meets a link to a folder.
  fs::create_directory_symlink(outside_.path(), install_ / "linkdir");
  root_.DeleteAll();
  EXPECT_FALSE(fs::exists(fs::symlink_status(install_)));
  ExpectOutsideUntouched();
}

TEST_F(InstallRootTest, CreatesTheFolderAndRemovesItOnlyWhenEmpty) {
  const InstallRoot fresh = *InstallRoot::FromPath(folder_.path() / "Fresh");
  EXPECT_FALSE(fresh.Exists());
  // Create succeeds both times; only the flag tells a folder just made from one already there.
  bool created = false;
  EXPECT_TRUE(fresh.Create(&created));
  EXPECT_TRUE(created);
  EXPECT_TRUE(fresh.Create(&created));
  EXPECT_FALSE(created);
  folder_.Write("Fresh/file", "x");
  EXPECT_FALSE(fresh.RemoveIfEmpty());
  EXPECT_TRUE(fresh.RemoveFile("file"));
  EXPECT_TRUE(fresh.RemoveIfEmpty());
  EXPECT_FALSE(fs::exists(folder_.path() / "Fresh"));
}

// A file system mounted below the install folder is never entered: its
// files stay, and the folder holding the mount stays too. Runs in a child
// with a mount namespace of its own; skipped where mounting is not allowed.
TEST(InstallRootMount, NeverCrossesIntoAnotherFileSystem) {
  TestFolder folder;
  folder.Write("Coralbay/casino.exe", "client");
  fs::create_directories(folder.path() / "Coralbay/media");
  // The tree is made before the fork, so the parent's TestFolder owns it; the child leaves by
  // _exit and runs no destructors.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 77: mounting is not allowed here; 1: the mount was entered.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", (folder.path() / "Coralbay/media").c_str(), "tmpfs", 0, nullptr) != 0) {
      ::_exit(77);
    }
    const int file = ::open((folder.path() / "Coralbay/media/photo").c_str(), O_WRONLY | O_CREAT, 0600);
    if (file < 0 || ::write(file, "mine", 4) != 4) ::_exit(2);
    ::close(file);
    InstallRoot::FromPath(folder.path() / "Coralbay")->DeleteAll();
    const bool kept = fs::exists(folder.path() / "Coralbay/media/photo");
    // Without this, a DeleteAll that removed nothing would pass.
    const bool clientGone = !fs::exists(folder.path() / "Coralbay/casino.exe");
    ::umount((folder.path() / "Coralbay/media").c_str());
    ::_exit(kept && clientGone ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Only 77 skips; 2, a failed write of the photo, fails the test below.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for this user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OpenRegularFileNoFollow, RefusesALinkAndOpensAFile) {
  TestFolder folder;
  const fs::path file = folder.Write("casino.ico", "icon");
  fs::create_symlink(file, folder.path() / "link.ico");
  const int opened = OpenRegularFileNoFollow(file);
  EXPECT_GE(opened, 0);
  if (opened >= 0) ::close(opened);
  // The link leads to the file just opened, so being a link is the only ground for refusal.
  EXPECT_LT(OpenRegularFileNoFollow(folder.path() / "link.ico"), 0);
  EXPECT_LT(OpenRegularFileNoFollow(folder.path()), 0);
}

}  // namespace
}  // namespace install
