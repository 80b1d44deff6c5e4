#include "install/packages/ExtractArchive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "install/packages/TestDirectory.h"
#include "install/packages/ZipTestSupport.h"

namespace install {
namespace {

using namespace ziptest;
namespace fs = std::filesystem;

class ExtractArchiveTest : public TestDirectory {
 protected:
  fs::path Dest() const { return dir_ / "dest"; }
  InstallRoot Root() const { return *InstallRoot::FromPath(Dest()); }

  using Members = std::vector<std::pair<std::string, std::string>>;

  // Archives made by Python's zipfile, each holding its (name, data) pairs
  // as given, so names that Info-ZIP would clean up stay as they are.
  bool MakeArchives(const std::vector<std::pair<std::string, Members>>& archives) {
    std::string script = "import zipfile\n";
    for (const auto& [archive, members] : archives) {
      script += "with zipfile.ZipFile('" + archive + "', 'w', zipfile.ZIP_DEFLATED) as z:\n";
      for (const auto& [name, data] : members)
        script += "    z.writestr(" + PythonBytes(name) + ".decode('latin-1'), " + PythonBytes(data) + ")\n";
    }
    return RunPython(dir_, script);
  }
  bool MakeArchive(const std::string& archive, const Members& members) {
    return MakeArchives({{archive, members}});
  }

  static std::string PythonBytes(const std::string& bytes) {
    std::string literal = "bytes([";
    for (unsigned char c : bytes) literal += std::to_string(c) + ",";
    return literal + "])";
  }
};

TEST_F(ExtractArchiveTest, UnpacksFilesAndFoldersOfAnInfoZipArchive) {
  WriteFile(dir_ / "in/readme.txt", ProseBytes(30000));
  WriteFile(dir_ / "in/data.bin", NoiseBytes(70000, 3));
  WriteFile(dir_ / "in/games/blackjack/table.dat", NoiseBytes(5000, 4));
  fs::create_directories(dir_ / "in/empty");
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -r -n .bin ../tree.zip readme.txt data.bin games empty"));
  // A file of the same name already there is replaced.
  WriteFile(Dest() / "readme.txt", "an older copy that is longer than nothing");

  ASSERT_TRUE(ExtractArchive(dir_ / "tree.zip", Root()));
  for (const char* name : {"readme.txt", "data.bin", "games/blackjack/table.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(Dest() / name), ReadFile(dir_ / "in" / name));
  }
  EXPECT_TRUE(fs::is_directory(Dest() / "empty"));
}

// Members are written on several threads, yet the files end as a single
// pass in archive order would leave them: a name given twice keeps its
// later data, and a member below a file member finds that file whole.
TEST_F(ExtractArchiveTest, MembersWrittenSideBySideEndAsInArchiveOrder) {
  Members many;
  for (int i = 0; i < 24; ++i) {
    many.push_back({"part" + std::to_string(i) + ".dat",
                    i % 2 == 0 ? ProseBytes(20000 + 1000 * i) : NoiseBytes(15000 + 500 * i, i)});
  }
  Members twice = {{"same.txt", ProseBytes(400000)}, {"other.txt", "other"}, {"same.txt", "the later one"}};
  Members below = {{"a", ProseBytes(300000)}, {"a/b", "below a file"}};
  // Large data goes to Python through files: a literal would be slow to read.
  std::string script = "import warnings, zipfile\nwarnings.simplefilter('ignore')  # the duplicate name is meant\n";
  int stored = 0;
  for (const auto& [archive, members] : {std::pair{"many.zip", &many}, {"twice.zip", &twice}, {"below.zip", &below}}) {
    script += std::string("with zipfile.ZipFile('") + archive + "', 'w', zipfile.ZIP_DEFLATED) as z:\n";
    for (const auto& [name, data] : *members) {
      const std::string source = "data/" + std::to_string(stored++);
      WriteFile(dir_ / source, data);
      script += "    z.writestr('" + name + "', open('" + source + "', 'rb').read())\n";
    }
  }
  ASSERT_TRUE(RunPython(dir_, script));

  ASSERT_TRUE(ExtractArchive(dir_ / "many.zip", Root()));
  for (const auto& [name, data] : many) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(Dest() / name), data);
  }
  ASSERT_TRUE(ExtractArchive(dir_ / "twice.zip", Root()));
  EXPECT_EQ(ReadFile(Dest() / "same.txt"), "the later one");
  EXPECT_EQ(ReadFile(Dest() / "other.txt"), "other");

  EXPECT_FALSE(ExtractArchive(dir_ / "below.zip", Root()));
  EXPECT_EQ(ReadFile(Dest() / "a"), below[0].second);
}

TEST_F(ExtractArchiveTest, CreatesTheFoldersOfAMemberTwoFoldersDeepWithoutFolderEntries) {
  ASSERT_TRUE(MakeArchive("deep.zip", {{"a/b/c.txt", "deep"}, {"a\\b\\d.txt", "back"}}));
  ASSERT_TRUE(ExtractArchive(dir_ / "deep.zip", Root()));
  EXPECT_EQ(ReadFile(Dest() / "a/b/c.txt"), "deep");
  // Backslashes in names are folder separators too.
  EXPECT_EQ(ReadFile(Dest() / "a/b/d.txt"), "back");
}

TEST_F(ExtractArchiveTest, ChecksMemberNames) {
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"readme.txt", true},
      {"a/b/c.txt", true},
      {"dir/", true},
      {"a..b/..c/d..", true},
      {"./a", true},
      {"", false},
      {"-rf", false},
      {"-", false},
      {"/etc/evil", false},
      {"\\evil", false},
      {"C:evil", false},
      {"C:\\evil", false},
      {"..", false},
      {"../evil", false},
      {"..\\evil", false},
      {"a/../../evil", false},
      {"a\\..\\..\\evil", false},
      {"a/..", false},
      {"a/../b", false},  // harmless, but no ".." is let through at all
      {std::string("ok\0/../../evil", 14), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(IsSafeEntryName(test.name), test.safe);
  }
}

// An unsafe or encrypted member fails the archive; what came before stays,
// nothing after it is written, and nothing lands outside the destination.
TEST_F(ExtractArchiveTest, AnUnsafeMemberFailsTheArchive) {
  const std::vector<std::string> unsafe = {"-rf", "../evil", "..\\evil", "a/../../evil",
                                           "a\\..\\..\\evil", "/tmp/evil", "C:evil"};
  std::vector<std::pair<std::string, Members>> archives;
  for (std::size_t i = 0; i < unsafe.size(); ++i)
    archives.push_back({"unsafe" + std::to_string(i) + ".zip",
                        {{"first.txt", "1"}, {unsafe[i], "x"}, {"last.txt", "3"}}});
  ASSERT_TRUE(MakeArchives(archives));
  for (std::size_t i = 0; i < unsafe.size(); ++i) {
    SCOPED_TRACE(unsafe[i]);
    fs::remove_all(Dest());
    EXPECT_FALSE(ExtractArchive(dir_ / archives[i].first, Root()));
    EXPECT_EQ(ReadFile(Dest() / "first.txt"), "1");
    EXPECT_FALSE(fs::exists(Dest() / "last.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "evil"));
  }
}

TEST_F(ExtractArchiveTest, AnEncryptedMemberFailsTheArchive) {
  WriteFile(dir_ / "in/secret.txt", ProseBytes(400));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -P password ../secret.zip secret.txt"));
  EXPECT_FALSE(ExtractArchive(dir_ / "secret.zip", Root()));
  EXPECT_FALSE(fs::exists(Dest() / "secret.txt"));
}

TEST_F(ExtractArchiveTest, AnArchiveThatCannotBeOpenedFails) {
  WriteFile(dir_ / "in/prose.txt", ProseBytes(50000));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -Z bzip2 ../bzip2.zip prose.txt"));
  EXPECT_FALSE(ExtractArchive(dir_ / "bzip2.zip", Root()));
  EXPECT_FALSE(ExtractArchive(dir_ / "missing.zip", Root()));
  EXPECT_FALSE(fs::exists(Dest() / "prose.txt"));
}

// The CRC-32 is known only at the end: the file holds every byte by then.
TEST_F(ExtractArchiveTest, ACrcMismatchFailsAfterEveryByteWasWritten) {
  const std::string data = ProseBytes(300000);  // several write buffers' worth
  WriteFile(dir_ / "in/big.txt", data);
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q ../big.zip big.txt"));
  ASSERT_TRUE(RunPython(dir_, R"(
import zlib
crc = zlib.crc32(open('in/big.txt', 'rb').read())
raw = open('big.zip', 'rb').read()
good, bad = crc.to_bytes(4, 'little'), (crc ^ 0x80).to_bytes(4, 'little')
assert raw.count(good) == 2
open('big.zip', 'wb').write(raw.replace(good, bad))
)"));
  EXPECT_FALSE(ExtractArchive(dir_ / "big.zip", Root()));
  EXPECT_EQ(ReadFile(Dest() / "big.txt"), data);
}

TEST_F(ExtractArchiveTest, NeverWritesThroughASymbolicLink) {
  fs::create_directories(dir_ / "outside");
  WriteFile(dir_ / "outside/target.txt", "keep me");
  fs::create_directories(Dest());
  fs::create_directory_symlink(dir_ / "outside", Dest() / "linkdir");
  fs::create_symlink(dir_ / "outside/target.txt", Dest() / "linkfile");

  const std::vector<std::string> members = {"linkdir/x.txt", "linkdir\\x.txt", "linkfile",
                                            "linkdir/sub/"};
  std::vector<std::pair<std::string, Members>> archives;
  for (std::size_t i = 0; i < members.size(); ++i)
    archives.push_back({"links" + std::to_string(i) + ".zip", {{members[i], "escaped"}}});
  ASSERT_TRUE(MakeArchives(archives));
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i]);
    EXPECT_FALSE(ExtractArchive(dir_ / archives[i].first, Root()));
  }
  EXPECT_EQ(ReadFile(dir_ / "outside/target.txt"), "keep me");
  EXPECT_FALSE(fs::exists(dir_ / "outside/x.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "outside/sub"));
}

// Info-ZIP stores a symbolic link (zip -y) as a member holding the link's
// target. Unpacked, it is a plain file, and a later "a/x" cannot go through it.
TEST_F(ExtractArchiveTest, ALinkMemberFollowedByAPathThroughItEscapesNothing) {
  fs::create_directories(dir_ / "outside");
  fs::create_directories(dir_ / "one");
  fs::create_directory_symlink("../outside", dir_ / "one/a");
  ASSERT_TRUE(RunIn(dir_ / "one", "zip -q -y ../escape.zip a"));
  WriteFile(dir_ / "two/a/x", "escaped");
  ASSERT_TRUE(RunIn(dir_ / "two", "zip -q ../escape.zip a/x"));

  EXPECT_FALSE(ExtractArchive(dir_ / "escape.zip", Root()));
  EXPECT_FALSE(fs::is_symlink(Dest() / "a"));
  EXPECT_FALSE(fs::exists(dir_ / "outside/x"));
}

TEST_F(ExtractArchiveTest, GivesUpWhenAbandoned) {
  ASSERT_TRUE(MakeArchive("two.zip", {{"one.txt", "1"}, {"two.txt", "2"}}));
  const std::atomic<bool> abandon{true};
  EXPECT_FALSE(ExtractArchive(dir_ / "two.zip", Root(), &abandon));
  EXPECT_FALSE(fs::exists(Dest() / "one.txt"));
}

// Special files could block an open or a read forever: a pipe in a member's
// place or a pipe named like an archive fails at once.
TEST_F(ExtractArchiveTest, APipeFailsAtOnceInsteadOfWaiting) {
  ASSERT_TRUE(MakeArchive("one.zip", {{"one.txt", "1"}}));
  fs::create_directories(Dest());
  ASSERT_EQ(::mkfifo((Dest() / "one.txt").c_str(), 0644), 0);
  EXPECT_FALSE(ExtractArchive(dir_ / "one.zip", Root()));
  EXPECT_EQ(fs::status(Dest() / "one.txt").type(), fs::file_type::fifo);

  ASSERT_EQ(::mkfifo((dir_ / "pipe.zip").c_str(), 0644), 0);
  EXPECT_FALSE(ExtractArchive(dir_ / "pipe.zip", *InstallRoot::FromPath(dir_ / "other")));
}

TEST_F(ExtractArchiveTest, CreatesDirectoryPaths) {
  EXPECT_TRUE(CreateDirectoryPath(dir_ / "x/y/z"));
  EXPECT_TRUE(fs::is_directory(dir_ / "x/y/z"));
  EXPECT_TRUE(CreateDirectoryPath(dir_ / "x/y/z"));  // already there
  EXPECT_TRUE(CreateParentDirectories(dir_ / "p/q/file.txt"));
  EXPECT_TRUE(fs::is_directory(dir_ / "p/q"));
  EXPECT_FALSE(fs::exists(dir_ / "p/q/file.txt"));

  WriteFile(dir_ / "plain", "a file in the way");
  EXPECT_FALSE(CreateDirectoryPath(dir_ / "plain/sub"));
  EXPECT_FALSE(CreateParentDirectories(dir_ / "plain/sub/file.txt"));
  EXPECT_FALSE(CreateParentDirectories("file.txt"));  // no folder to create
}

TEST_F(ExtractArchiveTest, TurnsBothSeparatorsIntoTheNativeOne) {
  EXPECT_EQ(ToNativeSeparators("a\\b/c\\d"), "a/b/c/d");
  EXPECT_EQ(ToNativeSeparators("plain"), "plain");
}

}  // namespace
}  // namespace install
