/*
 * Runs DeleteTree, CopyTree and MoveTree on real files and then looks at the disk, since these
 * functions return nothing. Each test builds its trees in a TestFolder, often with an outside
 * folder beside the tree and links that lead there; the outside files then show whether a call
 * went through a link. Where a link itself could remain, the checks use symlink_status, because a
 * plain exists follows the link.
 */
#include "install/platform/FileTree.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

namespace fs = std::filesystem;

TEST(DeleteTree, RemovesNestedFilesAndFolders) {
  TestFolder folder;
  const fs::path tree = folder.path() / "tree";
  folder.Write("tree/a.txt", "a");
  folder.Write("tree/sub/deeper/b.txt", "b");
  // An empty folder is the short case of the recursion: its listing ends at once and the final
  // remove takes it.
  fs::create_directories(tree / "empty");

  DeleteTree(tree);

  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(folder.path()));
}

TEST(DeleteTree, NeverFollowsSymbolicLinksOutOfTheTree) {
  TestFolder folder;
  const fs::path outside = folder.path() / "outside";
  const fs::path kept = folder.Write("outside/keep.txt", "keep");
  const fs::path tree = folder.path() / "tree";
  folder.Write("tree/own.txt", "own");
  // To a check that follows links this one would look like a folder to walk, and keep.txt would be
  // lost.
  fs::create_directory_symlink(outside, tree / "linked-folder");
  fs::create_symlink(kept, tree / "linked-file");

  DeleteTree(tree);

  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(TestFolder::Read(kept), "keep");
}

TEST(DeleteTree, OnALinkRemovesOnlyTheLink) {
  // Callers name folders with a trailing separator ("<InstallPath>_patch/"),
  // which must not make the link count as the folder it points to.
  for (const char* trailing : {"", "/"}) {
    // Each round needs a fresh folder, as the first one deletes the link.
    TestFolder folder;
    const fs::path kept = folder.Write("outside/keep.txt", "keep");
    const fs::path link = folder.path() / "link";
    fs::create_directory_symlink(folder.path() / "outside", link);

    // Joined as text because link / "" would itself append a separator and make both rounds the
    // same.
    DeleteTree(link.string() + trailing);

    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << '"' << trailing << '"';
    EXPECT_EQ(TestFolder::Read(kept), "keep") << '"' << trailing << '"';
  }
}

TEST(DeleteTree, AFolderNamedWithATrailingSeparatorGoes) {
  TestFolder folder;
  const fs::path tree = folder.path() / "tree";
  folder.Write("tree/sub/a.txt", "a");

  DeleteTree(tree.string() + "/");

  EXPECT_FALSE(fs::exists(tree));
}

// "link/." and "link/.." name the folder the link points to (or its
// parent) once the system resolves them: neither is deleted.
TEST(DeleteTree, APathEndingInDotOverALinkDeletesNothing) {
  TestFolder folder;
  const fs::path kept = folder.Write("data/letter.txt", "mine");
  folder.Write("data/sub/photo", "mine too");
  fs::create_directory_symlink(folder.path() / "data", folder.path() / "Coralbay");
  // The middle path goes through the link and back up: Coralbay/sub is data/sub, so its ".." is
  // data. "Coralbay/./" splits into "Coralbay", "." and an empty part, so the "." is found in
  // spite of the trailing separator.
  for (const fs::path& path : {folder.path() / "Coralbay/.", folder.path() / "Coralbay/sub/..",
                               folder.path() / "Coralbay/./"}) {
    DeleteTree(path);
    EXPECT_EQ(TestFolder::Read(kept), "mine") << path;
    EXPECT_EQ(TestFolder::Read(folder.path() / "data/sub/photo"), "mine too") << path;
  }
}

TEST(DeleteTree, MissingFolderIsNoError) {
  TestFolder folder;
  DeleteTree(folder.path() / "missing");
  EXPECT_TRUE(fs::exists(folder.path()));
}

TEST(CopyTree, ReplacesFilesAndCreatesSubFolders) {
  TestFolder folder;
  const fs::path source = folder.path() / "source";
  const fs::path destination = folder.path() / "destination";
  folder.Write("source/casino.exe", "new client");
  folder.Write("source/installed/Lobby", "new lobby");
  // The old text has 35 characters, the new one 10: if the file were written over without being
  // cut, 25 old characters would remain and the exact comparison would fail.
  folder.Write("destination/casino.exe", "old client, longer than the new one");
  // The source has no such file: copying merges into the destination and does not clear it first.
  folder.Write("destination/other.txt", "untouched");

  CopyTree(source, destination);

  EXPECT_EQ(TestFolder::Read(destination / "casino.exe"), "new client");
  EXPECT_EQ(TestFolder::Read(destination / "installed" / "Lobby"), "new lobby");
  EXPECT_EQ(TestFolder::Read(destination / "other.txt"), "untouched");
  // The source keeps its file, which sets the copy apart from MoveTree.
  EXPECT_EQ(TestFolder::Read(source / "casino.exe"), "new client");
}

TEST(CopyTree, MissingSourceCopiesNothing) {
  TestFolder folder;
  const fs::path destination = folder.path() / "destination";

  CopyTree(folder.path() / "missing", destination);

  // The source is checked before the destination is created, so not even an empty folder appears.
  EXPECT_FALSE(fs::exists(destination));
}

TEST(CopyTree, DoesNotFollowSymbolicLinks) {
  TestFolder folder;
  folder.Write("outside/secret.txt", "outside");
  const fs::path source = folder.path() / "source";
  folder.Write("source/own.txt", "own");
  // The copy acts on folders and regular files by the entry's own type. A link is neither, so both
  // links are passed over.
  fs::create_directory_symlink(folder.path() / "outside", source / "linked-folder");
  fs::create_symlink(folder.path() / "outside" / "secret.txt", source / "linked-file");
  const fs::path destination = folder.path() / "destination";

  CopyTree(source, destination);

  EXPECT_EQ(TestFolder::Read(destination / "own.txt"), "own");
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "linked-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "linked-file")));
}

TEST(CopyTree, ASourceThatIsALinkCopiesNothing) {
  for (const char* trailing : {"", "/"}) {
    TestFolder folder;
    folder.Write("outside/secret.txt", "outside");
    const fs::path link = folder.path() / "source";
    fs::create_directory_symlink(folder.path() / "outside", link);
    const fs::path destination = folder.path() / "destination";

    // With the separator the system would resolve the link and report a folder; it has to be
    // stripped before the source can be seen as a link.
    CopyTree(link.string() + trailing, destination.string() + "/");

    EXPECT_FALSE(fs::exists(destination / "secret.txt")) << '"' << trailing << '"';
  }
}

TEST(CopyTree, ReplacesLinksInTheDestinationInsteadOfWritingThroughThem) {
  TestFolder folder;
  folder.Write("outside/casino.exe", "outside file");
  folder.Write("outside-folder/keep.txt", "outside folder");
  folder.Write("source/casino.exe", "new client");
  folder.Write("source/installed/Lobby", "new lobby");
  const fs::path destination = folder.path() / "destination";
  fs::create_directories(destination);
  // Copying onto this link would put the new client into outside/casino.exe. The folder link below
  // would pass for an existing folder, and Lobby would land in outside-folder. Both links must
  // therefore go before anything is written.
  fs::create_symlink(folder.path() / "outside" / "casino.exe", destination / "casino.exe");
  fs::create_directory_symlink(folder.path() / "outside-folder", destination / "installed");

  CopyTree(folder.path() / "source", destination);

  EXPECT_EQ(TestFolder::Read(folder.path() / "outside" / "casino.exe"), "outside file");
  EXPECT_FALSE(fs::exists(folder.path() / "outside-folder" / "Lobby"));
  EXPECT_FALSE(fs::is_symlink(destination / "casino.exe"));
  // This text could also be read through a link, hence the is_symlink check before it.
  EXPECT_EQ(TestFolder::Read(destination / "casino.exe"), "new client");
  EXPECT_EQ(TestFolder::Read(destination / "installed" / "Lobby"), "new lobby");
}

TEST(MoveTree, MovesFilesOverTheDestinationAndLeavesTheRest) {
  TestFolder folder;
  const fs::path source = folder.path() / "source";
  const fs::path destination = folder.path() / "destination";
  folder.Write("source/casino.exe", "new client");
  folder.Write("source/installed/Lobby", "new lobby");
  folder.Write("destination/casino.exe", "old client, longer than the new one");
  folder.Write("destination/other.txt", "untouched");

  // Source and destination lie in one folder, so a plain rename can do the work and the copy is
  // the fallback.
  MoveTree(source.string() + "/", destination);

  EXPECT_EQ(TestFolder::Read(destination / "casino.exe"), "new client");
  EXPECT_EQ(TestFolder::Read(destination / "installed" / "Lobby"), "new lobby");
  EXPECT_EQ(TestFolder::Read(destination / "other.txt"), "untouched");
  EXPECT_FALSE(fs::exists(source / "casino.exe"));
  EXPECT_FALSE(fs::exists(source / "installed" / "Lobby"));
}

TEST(MoveTree, NeitherFollowsNorWritesThroughSymbolicLinks) {
  TestFolder folder;
  folder.Write("outside/secret.txt", "outside");
  folder.Write("outside/casino.exe", "outside file");
  folder.Write("outside-folder/keep.txt", "outside folder");
  const fs::path source = folder.path() / "source";
  folder.Write("source/casino.exe", "new client");
  folder.Write("source/installed/Lobby", "new lobby");
  fs::create_directory_symlink(folder.path() / "outside", source / "linked-folder");
  fs::create_symlink(folder.path() / "outside" / "secret.txt", source / "linked-file");
  const fs::path destination = folder.path() / "destination";
  fs::create_directories(destination);
  fs::create_symlink(folder.path() / "outside" / "casino.exe", destination / "casino.exe");
  // For a file, a rename would replace the link by itself. A folder link has to be removed first,
  // or Lobby would be renamed into outside-folder.
  fs::create_directory_symlink(folder.path() / "outside-folder", destination / "installed");

  MoveTree(source, destination);

  EXPECT_EQ(TestFolder::Read(folder.path() / "outside" / "casino.exe"), "outside file");
  EXPECT_EQ(TestFolder::Read(folder.path() / "outside" / "secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(folder.path() / "outside-folder" / "Lobby"));
  EXPECT_FALSE(fs::is_symlink(destination / "casino.exe"));
  EXPECT_EQ(TestFolder::Read(destination / "casino.exe"), "new client");
  EXPECT_EQ(TestFolder::Read(destination / "installed" / "Lobby"), "new lobby");
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "linked-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination / "linked-file")));
}

}  // namespace
}  // namespace install
