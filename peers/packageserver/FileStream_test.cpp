#include "peers/packageserver/FileStream.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>


#include "peers/packageserver/BlockReplay.h"
#include "peers/packageserver/TestClient.h"
#include "peers/packageserver/TestContent.h"

namespace packageserver {
namespace {

using testing::Bytes;
using testing::Noise;
using testing::Receiver;
using testing::Text;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// An in-memory file the stream reads like any other.
int MemoryFile(const Bytes& content) {
  const int fd = memfd_create("new-file", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  return fd;
}

// The index the server builds from the installer's checksum messages.
std::unique_ptr<BlockIndex> IndexOf(const Bytes* installed) {
  if (!installed) return nullptr;
  auto index = std::make_unique<BlockIndex>(1 << 20);
  const Bytes messages = testing::ChecksumMessages(*installed);
  for (std::size_t at = 0; messages[at] != 3; at += messages[at]) {
    for (std::size_t entry = at + 1; entry < at + messages[at]; entry += 21) {
      install::Md4Digest digest;
      std::copy_n(&messages[entry + 5], 16, digest.begin());
      index->Add(install::Load32(&messages[entry + 1]), digest);
    }
  }
  index->Finish();
  return index;
}

// Every block of a stream, made in small steps as a connection would ask.
Bytes Drain(FileStream& stream, std::uint64_t limit = UINT64_MAX) {
  Bytes wire;
  for (int guard = 0; guard < 1'000'000 && !stream.Done(); ++guard) {
    const std::size_t before = wire.size();
    stream.Produce(wire, 5000, limit);
    if (wire.size() == before) break;
  }
  return wire;
}

struct Case {
  const char* what;
  Bytes installed;        // empty with hasInstalled false: no installed copy
  bool hasInstalled;
  Bytes file;             // the new file
  std::size_t resume;     // bytes of it the installer holds already
  std::size_t minReferences;
  double maxWireRatio;    // wire bytes over the bytes sent, at most
};

TEST(FileStreamTest, TheInstallerRebuildsEveryFileByteForByte) {
  const Bytes text = Text(200'000, 1);
  Bytes tenPercent = text;
  for (std::size_t i = 90'000; i < 110'000; ++i) tenPercent[i] ^= 0x5A;
  const Bytes noise = Noise(100'000, 2);
  const Bytes tail = Noise(1000, 3);  // 1000 bytes: one full block and a 488-byte tail
  // Longer than several reads and runs: changed and moved bytes at offsets
  // that fall anywhere in a read, a run and a block.
  const Bytes long_ = Noise(900'000, 6);
  Bytes longChanged;
  for (std::size_t at = 0; at < long_.size(); at += 70'001) {
    const Bytes piece = Slice(long_, at, std::min(long_.size(), at + 70'001));
    longChanged.insert(longChanged.end(), piece.begin(), piece.end());
    const Bytes inserted = Noise(at % 700 + 1, static_cast<unsigned>(at));
    longChanged.insert(longChanged.end(), inserted.begin(), inserted.end());
  }
  const std::vector<Case> cases = {
      {"fresh text", {}, false, text, 0, 0, 0.5},
      {"fresh noise goes raw", {}, false, noise, 0, 0, 1.03},
      {"empty file: one empty block", {}, false, {}, 0, 0, 0},
      {"one byte", {}, false, {7}, 0, 0, 8.0},
      {"10 % changed in the middle", text, true, tenPercent, 0, 350, 0.1},
      {"the same file: references only", noise, true, noise, 0, 195, 0.03},
      {"a prefix inserted: blocks found at a shifted offset", noise, true, Join({Noise(100, 4), noise}), 0, 195, 0.05},
      {"installed copy shorter: its padded last block ends the new file", tail, true, tail, 0, 2, 0.1},
      {"new file ends inside the installed copy's block", Join({tail, Bytes(100, 0)}), true, tail, 0, 1, 0.7},
      {"installed copy unrelated", Noise(5000, 5), true, noise, 0, 0, 1.03},
      {"resume from the middle", {}, false, text, 123'457, 0, 0.5},
      {"resume with an installed copy", text, true, tenPercent, 50'000, 250, 0.2},
      {"resume at the end: one empty block", {}, false, text, 200'000, 0, 0},
      {"empty installed copy", {}, true, text, 0, 0, 0.5},
      {"scattered insertions over many reads", long_, true, longChanged, 0, 1700, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes* installed = c.hasInstalled ? &c.installed : nullptr;
    FileStream stream(MemoryFile(c.file), static_cast<std::uint32_t>(c.file.size()),
                      static_cast<std::uint32_t>(c.resume), IndexOf(installed));
    const Bytes wire = Drain(stream);
    ASSERT_TRUE(stream.Done());
    EXPECT_FALSE(stream.Failed());
    EXPECT_EQ(stream.Appended(), wire.size());
    Receiver receiver(installed, static_cast<std::uint32_t>(c.file.size()), Slice(c.file, 0, c.resume));
    EXPECT_EQ(testing::TakeBlocks(receiver, wire), wire.size());  // every block used, none left over
    EXPECT_EQ(receiver.file(), c.file);
    EXPECT_GE(receiver.references(), c.minReferences);
    EXPECT_GE(receiver.blocks(), 1u);
    EXPECT_LE(static_cast<double>(wire.size()), c.maxWireRatio * static_cast<double>(c.file.size() - c.resume) + 7);
  }
}

TEST(FileStreamTest, AResumeOffsetPastTheEndGetsOneEmptyBlock) {
  const Bytes file = Text(1000, 6);
  FileStream stream(MemoryFile(file), 1000, 5000, nullptr);
  EXPECT_EQ(Drain(stream), (Bytes{7, 'B', 'R', 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FileStreamTest, ALimitStopsAtABlockBoundary) {
  const Bytes file = Noise(10'000, 7);
  FileStream whole(MemoryFile(file), 10'000, 0, nullptr);
  const Bytes all = Drain(whole);
  FileStream cut(MemoryFile(file), 10'000, 0, nullptr);
  const Bytes part = Drain(cut, 1000);
  EXPECT_FALSE(cut.Done());
  EXPECT_LE(part.size(), 1000u);
  EXPECT_GT(part.size(), 1000u - 255);
  EXPECT_EQ(part, Slice(all, 0, part.size()));  // whole blocks, the same ones
}

// Everything a replay hands out, in views of about want bytes, up to limit.
Bytes Drain(BlockReplay& replay, std::size_t want, std::uint64_t limit = UINT64_MAX) {
  Bytes all;
  for (;;) {
    const peers::SharedBytes view = replay.Next(want, limit);
    if (view.empty()) return all;
    all.insert(all.end(), view.bytes.begin(), view.bytes.end());
  }
}

TEST(FileStreamTest, ReplayedBlocksAreSentAsMade) {
  const Bytes file = Text(50'000, 8);
  FileStream made(MemoryFile(file), 50'000, 0, nullptr);
  const peers::SharedBytes blocks = peers::SharedBytes::Own(Drain(made));
  const Bytes expected(blocks.bytes.begin(), blocks.bytes.end());
  for (const bool wholeBlocks : {true, false}) {
    for (const std::size_t want : {std::size_t{1}, std::size_t{300}, std::size_t{32'768}}) {
      BlockReplay replay(blocks, wholeBlocks);
      EXPECT_EQ(Drain(replay, want), expected) << want;
      EXPECT_TRUE(replay.Done());
    }
    // A limit cuts between blocks, either way.
    BlockReplay cut(blocks, wholeBlocks);
    const Bytes part = Drain(cut, 100, 600);
    EXPECT_LE(part.size(), 600u);
    EXPECT_GT(part.size(), 600u - 255);
    EXPECT_EQ(part, Slice(expected, 0, part.size()));  // whole blocks, the same ones
    EXPECT_FALSE(cut.Done());
  }
}

// The reference of the first block that carries one (a first half of a
// split piece does not).
std::uint32_t FirstReference(const Bytes& wire) {
  std::size_t at = 0;
  while (at < wire.size() && wire[at + 2] == 'S') at += wire[at];
  return at < wire.size() ? install::Load32(&wire[at + 3]) : 0xFFFFFFFF;
}

TEST(FileStreamTest, AReferencePastTheInstalledCopyComesFirstWhenAsked) {
  const Bytes installed = Text(3000, 9);  // six blocks
  FileStream stream(MemoryFile(installed), 3000, 0, IndexOf(&installed));
  stream.ReferPastInstalledCopy();
  EXPECT_EQ(FirstReference(Drain(stream)), 6u);
  FileStream fresh(MemoryFile(installed), 3000, 0, nullptr);
  fresh.ReferPastInstalledCopy();
  const Bytes freshWire = Drain(fresh);
  EXPECT_EQ(FirstReference(freshWire), 0u);
  Receiver receiver(nullptr, 3000);
  EXPECT_FALSE(testing::TakeBlocks(receiver, freshWire));  // no installed copy to copy from
}

TEST(FileStreamTest, AFileThatShrankIsAFailure) {
  const Bytes file = Text(4000, 10);
  FileStream stream(MemoryFile(Slice(file, 0, 1000)), 4000, 0, nullptr);
  Drain(stream);
  EXPECT_TRUE(stream.Failed());
  EXPECT_FALSE(stream.Done());
}

TEST(BlockIndexTest, FindsBlocksByWeakSumAndDigestWithinItsLimit) {
  const Bytes installed = Noise(4 * 512, 11);
  BlockIndex index(3);
  for (int b = 0; b < 4; ++b) {
    const std::span<const std::uint8_t> block(&installed[b * 512], 512);
    index.Add(install::WeakChecksum(block).value(), install::Md4Of(block));
  }
  index.Finish();
  EXPECT_EQ(index.Count(), 4u);
  for (int b = 0; b < 4; ++b) {
    const std::span<const std::uint8_t> block(&installed[b * 512], 512);
    EXPECT_EQ(index.Find(install::WeakChecksum(block).value(), block), b < 3 ? b : -1) << b;
  }
  // The filter in front of the buckets never turns a kept block away.
  for (int b = 0; b < 3; ++b) {
    EXPECT_TRUE(index.MayHold(install::WeakChecksum(std::span(&installed[b * 512], 512)).value())) << b;
  }
  // The right weak sum with other bytes is not a match.
  Bytes other(installed.begin(), installed.begin() + 512);
  other[0] ^= 1;
  EXPECT_EQ(index.Find(install::WeakChecksum(std::span(installed).first(512)).value(), other), -1);
}

}  // namespace
}  // namespace packageserver
