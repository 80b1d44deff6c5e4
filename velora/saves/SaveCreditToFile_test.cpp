/*
 * Checks the save-file component against real files in a temporary folder. A test typically plants
 * exact bytes with WriteRaw, acts through saves_, then reads the file back with ReadRaw or Lines,
 * so the bytes on disk are judged as well as the returned results. Later tests make the path
 * unreadable, the folder missing or the disk apparently full, and occupy the temporary name a
 * rewrite uses. They compare the old contents and list the folder, because a rewrite must leave
 * neither damage nor stray files.
 */
#include "velora/saves/SaveCreditToFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "velora/saves/SaveCreditCodePas.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A fresh folder per test holding the save file under test.
class SaveFileTest : public ::testing::Test {
 protected:
  // mkdtemp creates the folder and replaces the six X characters inside pattern itself, so pattern
  // holds the real name only after the call. A failed assertion here makes the framework skip the
  // test body.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velora-saves-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    path_ = folder_ / "save.dat";
    saves_.SetSaveFile(path_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The fixed date and time make equal arguments give equal records, so tests can compare whole
  // lines. The result has no line end; callers add the one they want to test.
  static std::string Record(std::uint32_t credit, const std::string& name) {
    return SaveCodec::MakeSaveRecord(credit, name, "1.2.2003", "04:05:06");
  }
  // The stream is a temporary that is flushed and closed at the end of the statement, so the bytes
  // are on file before the component opens it. Binary mode keeps the line ends exactly as given.
  void WriteRaw(const std::string& bytes) const {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string ReadRaw() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Splits at CR LF only. For "a\r\nb\r\n" start moves from 0 to 3 to 6, which equals the size, so
  // the check below passes; text after the last CR LF is not returned but fails that check. A
  // blank line yields an empty string, and an empty file yields no lines.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    const std::string text = ReadRaw();
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "the file must end with a whole line";
    return lines;
  }
  // The iteration order is unspecified, so compare the result by exact sequence only where at most
  // one name is expected.
  std::vector<std::string> FolderContents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
    return names;
  }

  fs::path folder_;            // removed after the test
  fs::path path_;              // folder_/save.dat
  TSaveCreditToFile saves_;    // the component under test
};

// A missing file is an ordinary state, not a failure: reads give empty values and a delete answers
// -1.
TEST_F(SaveFileTest, WithoutAFileNothingIsListedAndTheFirstSaveCreatesIt) {
  EXPECT_FALSE(saves_.SaveFileExists());
  EXPECT_THAT(saves_.GetSaveList().value(), IsEmpty());
  EXPECT_EQ(saves_.GetSaveName(0).value(), "");
  EXPECT_EQ(saves_.GetSaveCredit(0).value(), 0u);
  EXPECT_EQ(saves_.DeleteSave(0).value(), -1);
  EXPECT_FALSE(saves_.SaveFileExists()) << "a failed delete creates nothing";

  const SaveResult<int> written = saves_.WriteSave(1800, "Anna", -1);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(written.value(), 0);
  EXPECT_TRUE(saves_.SaveFileExists());
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(SaveCodec::ReadSaveCredit(lines[0]), 1800u);
  EXPECT_EQ(saves_.GetSaveName(0).value(), "Anna");
  ASSERT_EQ(saves_.GetSaveList().value().size(), 1u);
  EXPECT_EQ(saves_.GetSaveList().value()[0].text, "Anna [1800]");
}

TEST_F(SaveFileTest, AppendsAtTheEndAndReplacesInPlace) {
  const std::string a = Record(2000, "A"), b = Record(3000, "B"), c = Record(4000, "C");
  WriteRaw(a + "\r\n" + b + "\r\n" + c + "\r\n");

  EXPECT_EQ(saves_.WriteSave(5000, "D", -1).value(), 3);
  // Replacing happens after the append, so the new last record D must also survive a rewrite of
  // the whole file.
  EXPECT_EQ(saves_.WriteSave(6000, "E", 1).value(), 1);

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], a);
  EXPECT_EQ(SaveCodec::ReadSaveName(lines[1]), "E");
  EXPECT_EQ(SaveCodec::ReadSaveCredit(lines[1]), 6000u);
  EXPECT_EQ(lines[2], c);
  EXPECT_EQ(SaveCodec::ReadSaveName(lines[3]), "D");
  EXPECT_EQ(saves_.GetSaveCredit(3).value(), 5000u);
}

TEST_F(SaveFileTest, InvalidRecordsKeepTheirLinesButAreNotListed) {
  // Changes the credit but not the check numbers made for 2000, so they no longer hold and the
  // credit reads as 0.
  std::string tampered = Record(2000, "Cheat");
  tampered.replace(tampered.find("$2000$"), 6, "$9000$");
  const std::string valid = Record(2000, "Bea");
  // A tampered credit, a credit that is no number, a blank line, then a save.
  WriteRaw(tampered + "\r\n" + "#PLAYER$X$#DATE$$#TIME$$#DATA1$lots$#DATA2$1$#DATA3$1$\r\n" +
           "\r\n" + valid + "\r\n");

  const SaveResult<std::vector<SaveListEntry>> list = saves_.GetSaveList();
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.value().size(), 1u);
  EXPECT_EQ(list.value()[0].text, "Bea [2000]");
  EXPECT_EQ(list.value()[0].index, 3) << "entries carry record indexes, not list positions";
  EXPECT_EQ(saves_.GetSaveCredit(0).value(), 0u);
  EXPECT_EQ(saves_.GetSaveCredit(1).value(), 0u);
  EXPECT_EQ(saves_.GetSaveCredit(3).value(), 2000u);
  // The name is read without regard to the check numbers, so even a tampered record gives one.
  EXPECT_EQ(saves_.GetSaveName(0).value(), "Cheat");

  // Writing and deleting other records never removes them.
  EXPECT_EQ(saves_.WriteSave(2500, "New", -1).value(), 4);
  EXPECT_EQ(saves_.DeleteSave(3).value(), 3);
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], tampered);
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(SaveCodec::ReadSaveName(lines[3]), "New");
}

// Indexes are positions, not lasting identities: once A is deleted, B answers to index 0, which is
// why the second delete uses 0 again.
TEST_F(SaveFileTest, DeletingShiftsLaterRecordsAndTheLastLeavesAnEmptyFile) {
  WriteRaw(Record(2000, "A") + "\r\n" + Record(3000, "B") + "\r\n");

  EXPECT_EQ(saves_.DeleteSave(2).value(), -1);
  EXPECT_EQ(Lines().size(), 2u) << "an index past the end changes nothing";

  EXPECT_EQ(saves_.DeleteSave(0).value(), 0);
  EXPECT_EQ(saves_.GetSaveName(0).value(), "B");
  EXPECT_EQ(saves_.DeleteSave(0).value(), 0);
  EXPECT_TRUE(saves_.SaveFileExists());
  EXPECT_EQ(ReadRaw(), "");
  EXPECT_THAT(saves_.GetSaveList().value(), IsEmpty());
}

TEST_F(SaveFileTest, ReadsAnyLineEndAndWritesCrLf) {
  // Covers a lone LF, a lone CR and a last record with no line end at all.
  WriteRaw(Record(2000, "Lf") + "\n" + Record(3000, "Cr") + "\r" + Record(4000, "Last"));
  const SaveResult<std::vector<SaveListEntry>> list = saves_.GetSaveList();
  ASSERT_EQ(list.value().size(), 3u);
  EXPECT_EQ(list.value()[2].text, "Last [4000]");

  ASSERT_TRUE(saves_.WriteSave(5000, "Mid", 1).ok());
  // Untouched records get CR LF too, since the whole file is rewritten. The middle one is matched
  // by a wildcard because it carries the current date and time.
  EXPECT_THAT(Lines(), ElementsAre(Record(2000, "Lf"), ::testing::_, Record(4000, "Last")));
}

TEST_F(SaveFileTest, ReplacingARecordThatVanishedIsAnErrorAndChangesNothing) {
  WriteRaw(Record(2000, "A") + "\r\n");
  // Index 1 is just past the single record. It must not be taken for an append, which needs a
  // negative index.
  const SaveResult<int> written = saves_.WriteSave(3000, "B", 1);
  EXPECT_FALSE(written.ok());
  EXPECT_THAT(written.error(), HasSubstr("save.dat"));
  EXPECT_EQ(ReadRaw(), Record(2000, "A") + "\r\n");
}

// Something that exists but cannot be read is a failure, unlike a missing file, so a save cannot
// mistake it for an empty list and start afresh.
TEST_F(SaveFileTest, AFolderInPlaceOfTheFileIsReportedByEveryOperation) {
  fs::create_directory(path_);
  const SaveResult<std::vector<SaveListEntry>> list = saves_.GetSaveList();
  EXPECT_FALSE(list.ok());
  EXPECT_THAT(list.error(), HasSubstr("\"" + path_.string() + "\""));
  EXPECT_FALSE(saves_.GetSaveName(0).ok());
  EXPECT_FALSE(saves_.GetSaveCredit(0).ok());
  EXPECT_FALSE(saves_.WriteSave(2000, "A", -1).ok());
  EXPECT_FALSE(saves_.DeleteSave(0).ok());
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_THAT(FolderContents(), ElementsAre("save.dat"));
}

TEST_F(SaveFileTest, AFolderThatCannotBeWrittenIsReported) {
  saves_.SetSaveFile(folder_ / "missing" / "save.dat");
  const SaveResult<int> written = saves_.WriteSave(2000, "A", -1);
  EXPECT_FALSE(written.ok());
  EXPECT_THAT(written.error(), HasSubstr("Cannot write file"));
  // The missing parent folder must not be created on the way.
  EXPECT_THAT(FolderContents(), IsEmpty());
}

TEST_F(SaveFileTest, AFullDiskLeavesTheOldFileWhole) {
  std::string old_text;
  for (int i = 0; i < 20; ++i) old_text += Record(2000 + i, "Player") + "\r\n";
  WriteRaw(old_text);

  // The file size limit makes every write past 200 bytes fail as a full disk would.
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  rlimit small = old_limit;
  small.rlim_cur = 200;
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write call return an error instead.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const SaveResult<int> written = saves_.WriteSave(9999, "Lost", 0);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::signal(SIGXFSZ, old_handler);

  // Checks wait until the limit and the handler are restored, so an early exit cannot leave them
  // in force.
  EXPECT_FALSE(written.ok());
  EXPECT_THAT(written.error(), HasSubstr("Cannot write file"));
  EXPECT_EQ(ReadRaw(), old_text);
  EXPECT_THAT(FolderContents(), ElementsAre("save.dat")) << "no temporary file is left behind";
}

// A rename onto the link itself would replace it with a plain file and leave real.dat stale, so
// the rewrite has to work on the link's target and carry over its mode, here 0640.
TEST_F(SaveFileTest, ReplacingKeepsTheFilesModeAndLinks) {
  const fs::path real = folder_ / "real.dat";
  std::ofstream(real, std::ios::binary) << Record(2000, "A") << "\r\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(real, path_);

  ASSERT_TRUE(saves_.WriteSave(3000, "B", -1).ok());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(saves_.GetSaveList().value().size(), 2u);
}

// The name a rewrite first tries for its temporary file, beside the saves.
fs::path PredictableTemporary(const fs::path& save_file) {
  // The process id fits because the component runs inside this test process, giving for example
  // "save.dat.4242.tmp". Keep this in step with the component's naming, or the tests below no
  // longer put anything in its way.
  return save_file.string() + "." + std::to_string(::getpid()) + ".tmp";
}

// Opening the planted link for writing would overwrite victim.txt. The save must still succeed,
// and the three entries left are the victim, the link and save.dat.
TEST_F(SaveFileTest, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  const fs::path victim = folder_ / "victim.txt";
  std::ofstream(victim, std::ios::binary) << "keep me";
  fs::create_symlink(victim, PredictableTemporary(path_));

  const SaveResult<int> written = saves_.WriteSave(2000, "A", -1);
  ASSERT_TRUE(written.ok()) << written.error();
  std::ifstream in(victim, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
  EXPECT_TRUE(fs::is_symlink(PredictableTemporary(path_))) << "someone else's link is left alone";
  EXPECT_EQ(saves_.GetSaveName(0).value(), "A");
  EXPECT_EQ(FolderContents().size(), 3u) << "no temporary file of ours is left behind";
}

// Unlike a link, a plain file under this process's own temporary name counts as a leftover, so it
// is removed and none of its text reaches the saves.
TEST_F(SaveFileTest, AStaleTemporaryOfOursIsCleared) {
  std::ofstream(PredictableTemporary(path_), std::ios::binary) << "half a record from a run that died";

  const SaveResult<int> written = saves_.WriteSave(2000, "A", -1);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_THAT(Lines(), ElementsAre(::testing::StartsWith("#PLAYER$A$")));
  EXPECT_THAT(FolderContents(), ElementsAre("save.dat"));
}

TEST_F(SaveFileTest, ARelativePathIsResolvedAgainstTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder_);
  TSaveCreditToFile saves;
  saves.SetSaveFile("save.dat");
  const SaveResult<int> written = saves.WriteSave(2000, "Here", -1);
  // The current folder belongs to the whole process, so it is restored before an assertion can
  // leave the test.
  fs::current_path(previous);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(saves_.GetSaveName(0).value(), "Here");
}

TEST_F(SaveFileTest, TheWrittenDateAndTimeHoldNoRecordMarkers) {
  ASSERT_TRUE(saves_.WriteSave(2000, "A", -1).ok());
  const std::string line = Lines().at(0);
  // Six fields, each with one '#' and two '$', give 6 and 12; a marker inside the date or time
  // would raise a count.
  EXPECT_EQ(std::count(line.begin(), line.end(), '#'), 6);
  EXPECT_EQ(std::count(line.begin(), line.end(), '$'), 12);
  EXPECT_FALSE(SaveCodec::ReadSaveField(line, 2).empty());
  EXPECT_FALSE(SaveCodec::ReadSaveField(line, 3).empty());
}

}  // namespace
