#include "install/platform/AtomicFile.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  TestFolder folder;
  const fs::path file = folder.path() / "entry.desktop";
  ASSERT_TRUE(WriteFileAtomically(file, "first", fs::perms(0755)));
  ASSERT_TRUE(WriteFileAtomically(file, "second"));
  EXPECT_EQ(TestFolder::Read(file), "second");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt) {
  TestFolder folder;
  const fs::path outside = folder.Write("outside.txt", "keep");
  const fs::path link = folder.path() / "link";
  fs::create_symlink(outside, link);
  ASSERT_TRUE(WriteFileAtomically(link, "new"));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(TestFolder::Read(link), "new");
  EXPECT_EQ(TestFolder::Read(outside), "keep");
}

TEST(AtomicFile, CopiesIncludingOntoItselfAndFailsCleanly) {
  TestFolder folder;
  const fs::path source = folder.Write("Install.exe", std::string(200000, 'x') + "tail");
  const fs::path copy = folder.path() / "copy.exe";
  ASSERT_TRUE(CopyFileAtomically(source, copy, fs::perms(0755)));
  EXPECT_EQ(TestFolder::Read(copy), TestFolder::Read(source));
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0755));

  ASSERT_TRUE(CopyFileAtomically(source, source));
  EXPECT_EQ(fs::file_size(source), 200004u);

  EXPECT_FALSE(CopyFileAtomically(folder.path() / "missing", copy));
  EXPECT_FALSE(WriteFileAtomically(folder.path() / "no-such-folder" / "file", "x"));
  EXPECT_EQ(TestFolder::Read(copy), TestFolder::Read(source));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace install
