/*
 * Exercises file handles against real files in a test directory, first by plain path and then
 * below an install root. The first group pins down what each open mode permits and how results
 * tell end of file (-1) from failure (0). The second builds a tree with links leading outside the
 * root, then checks that opening and removing refuse to pass through them and leave the outside
 * file untouched.
 */
#include "install/packages/FileHandle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "install/packages/TestDirectory.h"

namespace install {
namespace {

using FileHandleTest = TestDirectory;

TEST_F(FileHandleTest, ReadModeNeedsAnExistingFileAndReportsTheEnd) {
  EXPECT_EQ(OpenFile(dir_ / "missing", FileMode::Read), nullptr);
  // Read mode opens without O_CREAT, so the failed open must leave nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  EXPECT_EQ(OpenFile(dir_, FileMode::Read), nullptr);  // a directory

  Put("f", "hello");
  auto file = OpenFile(dir_ / "f", FileMode::Read);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 5);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(file->Read(buffer + 3, 8), 2);  // short at the end
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file->Read(buffer, 8), -1);  // nothing left
  EXPECT_EQ(file->Write("x", 1), 0);     // read-only
}

TEST_F(FileHandleTest, AppendKeepsContentAndAlwaysWritesAtTheEnd) {
  auto created = OpenFile(dir_ / "new", FileMode::Append);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Write("ab", 2), 2);
  CloseFile(std::move(created));
  EXPECT_EQ(Get("new"), "ab");

  Put("f", "12345");
  auto file = OpenFile(dir_ / "f", FileMode::Append);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Seek(0, SeekOrigin::Start), 0);
  // Despite the seek to 0, O_APPEND moves to the end first, giving "12345xy" and not "xy345".
  EXPECT_EQ(file->Write("xy", 2), 2);
  char buffer[4];
  // A refused read gives 0, not the -1 that means end of file.
  EXPECT_EQ(file->Read(buffer, 4), 0);  // write-only
  file.reset();
  EXPECT_EQ(Get("f"), "12345xy");
}

TEST_F(FileHandleTest, CreateEmptiesAndAllowsReadingBack) {
  Put("f", "old content");
  auto file = OpenFile(dir_ / "f", FileMode::Create);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->Write("abcdef", 6), 6);
  // 6 - 4 = 2, then one further is 3, which leaves "def" to read and the position at 6.
  EXPECT_EQ(file->Seek(-4, SeekOrigin::End), 2);
  EXPECT_EQ(file->Seek(1, SeekOrigin::Current), 3);
  char buffer[3];
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "def");
  EXPECT_EQ(file->Seek(-1, SeekOrigin::Start), -1);
  EXPECT_EQ(file->Seek(0, SeekOrigin::Current), 6);  // a failed seek moves nothing
  CloseFile(nullptr);
}

// A tree with a link to an outside folder and a link to an outside file.
class FileBelowTest : public TestDirectory {
 protected:
  void SetUp() override {
    Put("outside/secret", "secret");
    Put("root/sub/file", "inside");
    std::filesystem::create_directory_symlink(dir_ / "outside", dir_ / "root/linkdir");
    std::filesystem::create_symlink(dir_ / "outside/secret", dir_ / "root/sub/linkfile");
  }
  // Initialized while the fixture is constructed, before SetUp creates the folder, so FromPath
  // must give a value for a root that does not exist yet.
  const InstallRoot root_ = *InstallRoot::FromPath(dir_ / "root");
};

TEST_F(FileBelowTest, NeverOpensThroughALinkOrOutOfTheRoot) {
  // "linkdir/new" names no existing file: a creating mode that followed the link would make
  // outside/new, which the last check looks for.
  const char* refused[] = {"linkdir/secret", "sub/linkfile", "linkdir/new", "../outside/secret",
                           "sub/../../outside/secret", "", "."};
  for (const char* name : refused) {
    for (FileMode mode : {FileMode::Read, FileMode::Append, FileMode::Create}) {
      for (bool createFolders : {false, true}) {
        EXPECT_EQ(OpenFileBelow(root_, name, mode, createFolders), nullptr) << name;
      }
    }
  }
  EXPECT_EQ(OpenFileBelow(root_, dir_ / "outside/secret", FileMode::Read), nullptr);
  EXPECT_EQ(OpenFileBelow(root_, "sub", FileMode::Read), nullptr);  // a folder
  // A blocking read-only open of a FIFO waits for a writer, so the test would hang here without
  // O_NONBLOCK.
  ASSERT_EQ(::mkfifo((root_.path() / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(OpenFileBelow(root_, "fifo", FileMode::Read), nullptr);
  // Unchanged content shows that no Create attempt emptied the file through a link.
  EXPECT_EQ(Get("outside/secret"), "secret");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outside/new"));
}

TEST_F(FileBelowTest, OpensRegularFilesAndCreatesFoldersOnRequest) {
  auto inside = OpenFileBelow(root_, "sub/file", FileMode::Read);
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside->Size(), 6);

  // Append creates a missing file but not its missing parent folders, unless createFolders is set.
  EXPECT_EQ(OpenFileBelow(root_, "a/b/new", FileMode::Append), nullptr);
  auto created = OpenFileBelow(root_, "a/b/new", FileMode::Append, true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Write("xy", 2), 2);
  EXPECT_EQ(Get("root/a/b/new"), "xy");

  // The root itself is created too, and a link above it is followed.
  std::filesystem::create_directory_symlink(root_.path(), dir_ / "rootlink");
  EXPECT_NE(OpenFileBelow(*InstallRoot::FromPath(dir_ / "rootlink" / "fresh"), "f", FileMode::Create, true), nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "root/fresh/f"));
}

TEST_F(FileBelowTest, RemovesFilesAndLinksButNeverWhatALinkPointsTo) {
  EXPECT_TRUE(RemoveFileBelow(root_, "sub/linkfile"));
  EXPECT_FALSE(std::filesystem::is_symlink(root_.path() / "sub/linkfile"));
  // Here the link is a folder on the way, not the last part, so the removal is refused.
  EXPECT_FALSE(RemoveFileBelow(root_, "linkdir/secret"));
  EXPECT_EQ(Get("outside/secret"), "secret");
  EXPECT_TRUE(RemoveFileBelow(root_, "sub/file"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "sub/file"));
  EXPECT_FALSE(RemoveFileBelow(root_, "sub/file"));
}

}  // namespace
}  // namespace install
