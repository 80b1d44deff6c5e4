#include "velora/saves/SaveCreditCodePas.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace SaveCodec;

// One row per save: what is stored and how it lists and loads. The check
// numbers are worked out by hand from the digit table, not by the code.
struct RecordCase {
  std::uint32_t credit;
  const char* name;
  const char* data1;
  const char* data2;
  const char* data3;
  const char* list_entry;
  std::uint32_t loads_as;  // 0: not listed
};

constexpr RecordCase kRecords[] = {
    // 7D0 -> F67; 4, 2, 8 -> 428
    {2000, "Anna", "2000", "3943", "1AC", "Anna [2000]", 2000},
    // 0 -> 7; 1, 0, 0 -> 100 -> 64. Valid, but a credit of 0 is no save.
    {0, "Nobody", "0", "7", "64", "Nobody [0]", 0},
    // Above the largest signed 32-bit value: B2D05E00 -> 2367A977; 10, 3, 30
    {3000000000u, "Max", "3000000000", "593996151", "285A", "Max [3000000000]", 3000000000u},
    // The top of the range: FFFFFFFF -> 44444444; 10, 57, 570
    {4294967295u, "Top", "4294967295", "1145324612", "102322", "Top [4294967295]", 4294967295u},
    // An empty name lists with the blank before the bracket first.
    {1800, "", "1800", "3953", "1348", " [1800]", 1800},
    // Windows-1252 bytes pass through untouched.
    {2500, "Zo\xEB \x80", "2500", "3504", "1278", "Zo\xEB \x80 [2500]", 2500},
};

TEST(SaveCodecTest, RecordsRoundTrip) {
  for (const RecordCase& c : kRecords) {
    SCOPED_TRACE(c.data1);
    const std::string line = MakeSaveRecord(c.credit, c.name, "15.12.2026", "11:28:02");
    EXPECT_EQ(ComputeData2(c.credit), c.data2);
    EXPECT_EQ(ComputeData3(c.credit), c.data3);
    EXPECT_EQ(ReadSaveField(line, 1), c.name);
    EXPECT_EQ(ReadSaveName(line), c.name);
    EXPECT_EQ(ReadSaveField(line, 2), "15.12.2026");
    EXPECT_EQ(ReadSaveField(line, 3), "11:28:02");
    EXPECT_EQ(ReadSaveField(line, 4), c.data1);
    EXPECT_EQ(ReadSaveField(line, 5), c.data2);
    EXPECT_EQ(ReadSaveField(line, 6), c.data3);
    EXPECT_EQ(MakeSaveListEntry(line), c.list_entry);
    EXPECT_EQ(ReadSaveCredit(line), c.loads_as);
  }
}

TEST(SaveCodecTest, RecordLayoutIsExact) {
  EXPECT_EQ(MakeSaveRecord(2000, "Anna", "15.12.2026", "11:28:02"),
            "#PLAYER$Anna$#DATE$15.12.2026$#TIME$11:28:02$#DATA1$2000$#DATA2$3943$#DATA3$1AC$");
}

TEST(SaveCodecTest, TamperedOrMalformedRecordsReadAsZero) {
  const std::string tail = "$#DATA2$3943$#DATA3$1AC$";  // the checks of 2000
  const std::string head = "#PLAYER$Anna$#DATE$d$#TIME$t$#DATA1$";
  struct Case {
    std::string line;
    std::uint32_t credit;
  };
  const Case cases[] = {
      {head + "2000" + tail, 2000},
      // Hand-edited credit: 9000 would need 15921 and 1348 (from 4936).
      {head + "9000" + tail, 0},
      {head + "9000$#DATA2$15921$#DATA3$1348$", 9000},
      // Check numbers compare as text, case included.
      {head + "2000$#DATA2$3943$#DATA3$1ac$", 0},
      {head + "2000$#DATA2$03943$#DATA3$1AC$", 0},
      // A credit field that is no unsigned 32-bit decimal.
      {head + "" + tail, 0},
      {head + "abc" + tail, 0},
      {head + "-2000" + tail, 0},
      {head + "+2000" + tail, 0},
      {head + " 2000" + tail, 0},
      {head + "2000 " + tail, 0},
      {head + "4294967296" + tail, 0},
      {head + "99999999999999999999" + tail, 0},
      // Lines that are no records at all.
      {"", 0},
      {"hello world", 0},
      {head + "2000$#DATA2$3943$", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadSaveCredit(c.line), c.credit);
  }
}

TEST(SaveCodecTest, FieldsAreFoundByCountingHashesAndToggles) {
  struct Case {
    const char* line;
    int k;
    const char* value;
  };
  const Case cases[] = {
      // Tag words are never compared: only their position counts.
      {"#A$one$#B$two$", 1, "one"},
      {"#A$one$#B$two$", 2, "two"},
      {"#A$one$#B$two$", 3, ""},
      {"", 1, ""},
      // An unclosed value runs to the end of the line.
      {"#A$one", 1, "one"},
      // Text before the first '#' belongs to no field.
      {"$x$#A$one$", 1, "one"},
      // A stray '$' shifts the toggle: the counting rule decides, not the tags.
      {"#A$o$ne$#B$two$", 1, "o$"},
      {"#A$o$ne$#B$two$", 2, "B$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadSaveField(c.line, c.k), c.value);
  }
}

}  // namespace
