/*
 * Exercises the path-based functions on real files in a TestFolder. Besides the content, the tests
 * count or look up the folder's entries, because a forgotten temporary would show only there.
 */
#include "install/platform/AtomicFile.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  TestFolder folder;
  const fs::path file = folder.path() / "entry.desktop";
  ASSERT_TRUE(WriteFileAtomically(file, "first", fs::perms(0755)));
  // Uses the default mode, so the 0644 expected below shows that the old file's 0755 is not
  // carried over.
  ASSERT_TRUE(WriteFileAtomically(file, "second"));
  EXPECT_EQ(TestFolder::Read(file), "second");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

// A write killed between creating its temporary and renaming it leaves the
// temporary behind; the next write of the same file clears it, and only
// what could be such a temporary.
TEST(AtomicFile, AWriteClearsTheTemporariesAKilledWriteLeft) {
  TestFolder folder;
  const fs::path file = folder.path() / "Coralbay.ico";
  const fs::path stale = folder.Write(".Coralbay.ico.Nt3ZP6", "half an icon");
  // Each name breaks one rule of the pattern: the length after the prefix, the permitted
  // characters, or the prefix itself.
  const std::vector<fs::path> kept = {
      folder.Write(".Coralbay.ico.Nt3ZP", "five characters"),
      folder.Write(".Coralbay.ico.Nt3ZP6x", "seven characters"),
      folder.Write(".Coralbay.ico.Nt-ZP6", "not a temporary's character"),
      folder.Write(".Other.ico.Nt3ZP6", "another file's temporary"),
      folder.Write("Coralbay.ico.Nt3ZP6", "not hidden"),
  };
  const fs::path outside = folder.Write("outside.txt", "keep");
  const fs::path link = folder.path() / ".Coralbay.ico.Ab12Cd";
  // The link's name fits the pattern, so only its type keeps it from being removed.
  fs::create_symlink(outside, link);
  // "Folder" happens to be six letters, so this name fits as well and only the regular-file check
  // spares it.
  fs::create_directory(folder.path() / ".Coralbay.ico.Folder");

  ASSERT_TRUE(WriteFileAtomically(file, "icon"));
  EXPECT_EQ(TestFolder::Read(file), "icon");
  EXPECT_FALSE(fs::exists(stale));
  for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(TestFolder::Read(outside), "keep");
  EXPECT_TRUE(fs::is_directory(folder.path() / ".Coralbay.ico.Folder"));
}

TEST(AtomicFile, ReplacesALinkInsteadOfWritingThroughIt) {
  TestFolder folder;
  const fs::path outside = folder.Write("outside.txt", "keep");
  const fs::path link = folder.path() / "link";
  fs::create_symlink(outside, link);
  // rename acts on the link's own name, so the file it points to keeps its content.
  ASSERT_TRUE(WriteFileAtomically(link, "new"));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(TestFolder::Read(link), "new");
  EXPECT_EQ(TestFolder::Read(outside), "keep");
}

TEST(AtomicFile, CopiesIncludingOntoItselfAndFailsCleanly) {
  TestFolder folder;
  // 200004 bytes do not fit the 65536-byte buffer: three full reads take 196608 and leave 3396,
  // with "tail" at the very end to reveal a lost last piece.
  const fs::path source = folder.Write("Install.exe", std::string(200000, 'x') + "tail");
  const fs::path copy = folder.path() / "copy.exe";
  ASSERT_TRUE(CopyFileAtomically(source, copy, fs::perms(0755)));
  EXPECT_EQ(TestFolder::Read(copy), TestFolder::Read(source));
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms(0755));

  // Source and destination are one path here; the size check catches a copy that truncated its own
  // input.
  ASSERT_TRUE(CopyFileAtomically(source, source));
  EXPECT_EQ(fs::file_size(source), 200004u);

  // This fails on opening the source, the next call on creating a temporary in a folder that does
  // not exist.
  EXPECT_FALSE(CopyFileAtomically(folder.path() / "missing", copy));
  EXPECT_FALSE(WriteFileAtomically(folder.path() / "no-such-folder" / "file", "x"));
  EXPECT_EQ(TestFolder::Read(copy), TestFolder::Read(source));
  // Just Install.exe and copy.exe: neither the successes nor the failures left a temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace install
