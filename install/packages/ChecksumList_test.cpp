/*
 * Checks the checksum values, their serial form and the lists built from real files. Expected
 * blocks come from Block, which zero-fills a short text just as the last block of a file is
 * filled, so list entries can be compared with checksums computed directly. The last two tests
 * drive FileBlockReader by hand, because they must change the file between two reads.
 */
#include "install/packages/ChecksumList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "install/packages/FileBlockReader.h"
#include "install/packages/TestDirectory.h"

namespace install {
namespace {

// start may be at most one block long: the copy does not check and would write past the vector.
std::vector<std::uint8_t> Block(const std::string& start) {
  std::vector<std::uint8_t> block(kChecksumBlockSize, 0);
  std::copy(start.begin(), start.end(), block.begin());
  return block;
}

TEST(WeakChecksumTest, SumsEveryByteOfTheBlock) {
  const std::vector<std::uint8_t> ones(512, 1);
  const WeakChecksum weak(ones);
  EXPECT_EQ(weak.s1(), 512u);
  // The weights run from 512 down to 1, so s2 is 512 * 513 / 2 = 131328, or 0x20100. Only its low
  // half, 0x0100, stays in the value, above s1 = 0x0200.
  EXPECT_EQ(weak.s2(), 131328u);
  EXPECT_EQ(weak.value(), 0x01000200u);

  EXPECT_EQ(WeakChecksum(Block("")).value(), 0u);
  // s2 weighs early bytes more: moving a byte changes the value.
  EXPECT_NE(WeakChecksum(Block("ab")).value(), WeakChecksum(Block("ba")).value());
  // Only the low 16 bits of s1 reach the value; s2 wraps at 32 bits.
  const std::vector<std::uint8_t> full(512, 0xFF);
  const WeakChecksum high(full);
  // 512 * 255 is 130560, or 0x1FE00, so the value keeps 0xFE00 and loses the top bit.
  EXPECT_EQ(high.s1(), 512u * 255u);
  EXPECT_EQ(high.value(), (high.s2() << 16) | ((512u * 255u) & 0xFFFF));
}

TEST(ChecksumTest, SerializeGivesLittleEndianValuesAndSizesWithoutABuffer) {
  const WeakChecksum weak(std::vector<std::uint8_t>(512, 1));
  EXPECT_EQ(weak.Serialize(nullptr), 4u);
  std::uint8_t four[4];
  ASSERT_EQ(weak.Serialize(four), 4u);
  // The value is 0x01000200, as in the test above, so its lowest byte comes first: 00 02 00 01.
  EXPECT_EQ(four[0], 0x00);
  EXPECT_EQ(four[1], 0x02);
  EXPECT_EQ(four[2], 0x00);
  EXPECT_EQ(four[3], 0x01);

  const auto block = Block("abc");
  const Md4Checksum strong(block);
  EXPECT_EQ(strong.Serialize(nullptr), 16u);
  std::uint8_t sixteen[16];
  ASSERT_EQ(strong.Serialize(sixteen), 16u);
  const Md4Digest digest = Md4Of(block);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), sixteen));
  EXPECT_EQ(strong.WordCount(), 4u);
  EXPECT_EQ(weak.WordCount(), 1u);

  Md4Checksum read;
  // One byte short is refused, and the same object can be filled afterwards.
  EXPECT_EQ(read.Deserialize({sixteen, 15}), 0u);
  EXPECT_EQ(read.Deserialize(sixteen), 16u);
  EXPECT_TRUE(read.Equals(strong));
  // Equals casts to its own type first, so checksums of different kinds compare unequal instead of
  // failing.
  EXPECT_FALSE(read.Equals(weak));
  WeakChecksum weak_read;
  EXPECT_EQ(weak_read.Deserialize(four), 4u);
  // Deserialize restores the value but leaves s1 and s2 at zero; Equals looks at the value alone,
  // so the two still match.
  EXPECT_TRUE(weak_read.Equals(weak));
  EXPECT_FALSE(weak_read.Equals(WeakChecksum(block)));
}

TEST(ChecksumListTest, SerialFormRoundTripsAndRefusesShortBytes) {
  ChecksumList list;
  EXPECT_EQ(list.Serialize(nullptr), 4u);
  for (const char* start : {"a", "b", "c"}) {
    const auto block = Block(start);
    ASSERT_TRUE(list.Append(WeakChecksum(block), Md4Checksum(block)));
  }
  ASSERT_EQ(list.Serialize(nullptr), 4u + 20u * 3u);
  // The call without a buffer gives the size to allocate, here 64 bytes, before the second call
  // writes.
  std::vector<std::uint8_t> bytes(list.Serialize(nullptr));
  ASSERT_EQ(list.Serialize(bytes.data()), bytes.size());
  EXPECT_EQ(bytes[0], 3);

  ChecksumList copy;
  ASSERT_EQ(copy.Deserialize(bytes), bytes.size());
  ASSERT_EQ(copy.Count(), 3u);
  auto original = list.begin();
  for (const ChecksumPair& pair : copy) {
    EXPECT_TRUE(pair.weak.Equals(original->weak));
    EXPECT_TRUE(pair.strong.Equals(original->strong));
    ++original;
  }

  // copy still holds three pairs here, so the count of 0 below also shows that a refused read
  // drops the old content.
  EXPECT_EQ(copy.Deserialize({bytes.data(), bytes.size() - 1}), 0u);
  EXPECT_EQ(copy.Count(), 0u);
  // Two bytes after the count hold no whole pair, so the announced 4294967295 pairs are refused
  // before any room is reserved for them.
  const std::uint8_t wild_count[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  EXPECT_EQ(copy.Deserialize(wild_count), 0u);
  EXPECT_EQ(copy.Count(), 0u);
}

using BuildChecksumListTest = TestDirectory;

TEST_F(BuildChecksumListTest, OnePairPerBlockWithTheLastOneZeroFilled) {
  struct Case {
    // An empty file still has one block, all zeros. The last case is 67079 bytes: 131 full blocks
    // and 7 bytes more, hence 132 pairs.
    std::size_t size;
    std::size_t pairs;
  };
  // 64 KiB and more cross the reader's chunks.
  const Case cases[] = {{0, 1}, {1, 1}, {512, 1}, {513, 2}, {1024, 2},
                        {65536, 128}, {65536 + 512 * 3 + 7, 132}};
  for (const Case& c : cases) {
    std::string content(c.size, '\0');
    // 31 * 512 is a multiple of 256, so without i / 512 all full blocks would hold the same bytes
    // and a block out of order would go unnoticed.
    for (std::size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>(i * 31 + i / 512);
    auto list = BuildChecksumList(Put("file", content));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), c.pairs) << c.size;
    std::size_t at = 0;
    for (const ChecksumPair& pair : *list) {
      // substr stops at the end of the content, and Block fills the rest with zeros.
      const auto block = Block(content.substr(at, 512));
      EXPECT_TRUE(pair.weak.Equals(WeakChecksum(block))) << c.size << " at " << at;
      EXPECT_TRUE(pair.strong.Equals(Md4Checksum(block))) << c.size << " at " << at;
      at += 512;
    }
  }
}

TEST_F(BuildChecksumListTest, TheStrongChecksumCoversTheZeroFill) {
  auto list = BuildChecksumList(Put("abc", "abc"));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Count(), 1u);
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  // The digest of the three bytes alone must differ: the list hashes all 512 bytes of the block.
  EXPECT_NE(list->begin()->strong.digest(), Md4Of(abc));
  EXPECT_EQ(list->begin()->strong.digest(), Md4Of(Block("abc")));
}

TEST_F(BuildChecksumListTest, AnOpenFileGivesTheSameListAsItsPath) {
  const auto path = Put("f", std::string(700, 'q'));
  auto fromPath = BuildChecksumList(path);
  auto fromFile = BuildChecksumList(OpenFile(path, FileMode::Read));
  ASSERT_NE(fromPath, nullptr);
  ASSERT_NE(fromFile, nullptr);
  // 700 bytes make one full block and one of 188 bytes plus zero fill.
  ASSERT_EQ(fromFile->Count(), 2u);
  EXPECT_TRUE(std::equal(fromPath->begin(), fromPath->end(), fromFile->begin(),
                         [](const ChecksumPair& a, const ChecksumPair& b) {
                           return a.weak.Equals(b.weak) && a.strong.Equals(b.strong);
                         }));
  EXPECT_EQ(BuildChecksumList(std::unique_ptr<FileHandle>()), nullptr);
}

TEST_F(BuildChecksumListTest, NoListWithoutAFile) {
  EXPECT_EQ(BuildChecksumList(""), nullptr);
  EXPECT_EQ(BuildChecksumList(dir_ / "missing"), nullptr);
  // A directory exists but gives no list either.
  EXPECT_EQ(BuildChecksumList(dir_), nullptr);
}

TEST_F(BuildChecksumListTest, BlocksOfAFileThatShrankReadAsZeros) {
  // The block count comes from the size at opening; bytes that are gone
  // by the time they are read give zeros, and no block goes missing.
  const auto path = Put("f", std::string(1500, 'x'));
  FileBlockReader reader(path);
  ASSERT_TRUE(reader.Open());
  // Shrinks the file after Open has fixed the count at three blocks and before the first block is
  // asked for.
  std::filesystem::resize_file(path, 600);
  EXPECT_EQ(reader.BlockCount(), 3u);
  std::vector<std::vector<std::uint8_t>> blocks;
  for (auto block = reader.NextBlock(); !block.empty(); block = reader.NextBlock()) {
    blocks.emplace_back(block.begin(), block.end());
  }
  ASSERT_EQ(blocks.size(), 3u);
  // 600 bytes remain: 512 fill the first block and 88 reach the second, leaving the third all
  // zeros.
  EXPECT_EQ(blocks[1], Block(std::string(88, 'x')));
  EXPECT_EQ(blocks[2], Block(""));
}

TEST_F(BuildChecksumListTest, BlocksAfterAShortReadComeFromTheirOwnOffsets) {
  // Three 64 KiB runs of 'a', 'b' and 'c'. The file shrinks to the first run
  // while the second is read (those blocks read as zeros) and is whole again
  // before the third: each block still comes from its own offset.
  constexpr std::size_t kRun = 64 * 1024;
  const std::string whole = std::string(kRun, 'a') + std::string(kRun, 'b') + std::string(kRun, 'c');
  const auto path = Put("f", whole);
  FileBlockReader reader(path);
  ASSERT_TRUE(reader.Open());
  ASSERT_EQ(reader.BlockCount(), 3 * kRun / kChecksumBlockSize);
  const auto nextBlockText = [&] {
    const auto block = reader.NextBlock();
    return std::string(block.begin(), block.end());
  };
  // Each run is 65536 / 512 = 128 blocks. Exactly the first run is taken here, so that the resize
  // falls between two runs.
  for (std::size_t i = 0; i < kRun / kChecksumBlockSize; ++i) ASSERT_EQ(nextBlockText(), std::string(kChecksumBlockSize, 'a'));
  std::filesystem::resize_file(path, kRun);
  for (std::size_t i = 0; i < kRun / kChecksumBlockSize; ++i) ASSERT_EQ(nextBlockText(), std::string(kChecksumBlockSize, '\0'));
  {
    // in together with out opens the existing file without truncating it, so the first run stays.
    // The inner scope closes the stream, which flushes the bytes before the reader goes on.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kRun));
    file.write(whole.data() + kRun, static_cast<std::streamsize>(2 * kRun));
  }
  // A reader that went on from where the short read had stopped would deliver 'b' here instead of
  // 'c'.
  for (std::size_t i = 0; i < kRun / kChecksumBlockSize; ++i) ASSERT_EQ(nextBlockText(), std::string(kChecksumBlockSize, 'c')) << i;
  // After all 384 blocks the reader returns an empty one, the end mark that the loop in
  // ChecksumsOf relies on.
  EXPECT_TRUE(reader.NextBlock().empty());
}

}  // namespace
}  // namespace install
