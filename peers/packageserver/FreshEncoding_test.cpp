#include "peers/packageserver/FreshEncoding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peers/packageserver/DataBlocks.h"
#include "peers/packageserver/FreshCache.h"
#include "peers/packageserver/TestContent.h"

namespace packageserver {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Progress = FreshEncoding::Progress;

Bytes RawBlock(std::uint8_t fill, std::size_t length) {
  Bytes wire;
  AppendWire({BlockKind::Raw, Bytes(length, fill)}, wire);
  return wire;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Blocks another thread makes: a reader gets whole blocks of what is there
// before the whole file is, waits at the end of it, and sees the end or the
// failure.
TEST(FreshEncodingTest, ReadersGetTheBlocksAnotherThreadHasMadeSoFar) {
  const Bytes first = RawBlock(1, 10);
  const Bytes second = RawBlock(2, 20);
  const Bytes third = RawBlock(3, 5);
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the producer fails" : "the producer finishes");
    FreshEncoding encoding;
    Bytes out;
    EXPECT_EQ(encoding.Read(0, 100, out), Progress::Waiting);
    encoding.Append(Join({first, second}));
    EXPECT_EQ(encoding.Read(0, 1, out), Progress::More);  // a whole block, though fewer bytes were asked for
    EXPECT_EQ(out, first);
    EXPECT_EQ(encoding.Read(out.size(), 100, out), Progress::More);
    EXPECT_EQ(out, Join({first, second}));
    EXPECT_EQ(encoding.Read(out.size(), 100, out), Progress::Waiting);
    encoding.Append(third);
    fails ? encoding.Fail() : encoding.Finish();
    // The blocks made before a failure are still read; then the failure.
    EXPECT_EQ(encoding.Read(out.size(), 100, out), fails ? Progress::More : Progress::Done);
    EXPECT_EQ(out, Join({first, second, third}));
    EXPECT_EQ(encoding.Read(out.size(), 100, out), fails ? Progress::Failed : Progress::Done);
    if (!fails) {
      EXPECT_EQ(*encoding.Blocks(), out);
    }
  }
}

// Blocks the readers make from the file's stream: two readers at different
// paces get exactly the fresh blocks of the file, made once.
TEST(FreshEncodingTest, ReadersTakeTurnsMakingTheBlocks) {
  const fs::path path = fs::temp_directory_path() / ("fresh-encoding-test-" + std::to_string(getpid()));
  const Bytes content = testing::Text(200'000, 3);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  const auto expected = MakeFreshBlocks(path, static_cast<std::uint32_t>(content.size()));
  ASSERT_TRUE(expected);

  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FreshEncoding encoding(std::make_unique<FileStream>(fd, static_cast<std::uint32_t>(content.size()), 0, nullptr,
                                                      nullptr, kFreshEffort));
  EXPECT_TRUE(encoding.MadeByReaders());
  Bytes fast;
  Bytes slow;
  Progress fastProgress = Progress::More;
  Progress slowProgress = Progress::More;
  while (slowProgress == Progress::More) {
    // The fast reader asks for more than the slow one, so that each of them
    // is at times the one to make the next blocks.
    for (int i = 0; i < 3 && fastProgress == Progress::More; ++i) fastProgress = encoding.Read(fast.size(), 7000, fast);
    slowProgress = encoding.Read(slow.size(), 5000, slow);
  }
  fs::remove(path);
  EXPECT_EQ(fastProgress, Progress::Done);
  EXPECT_EQ(slowProgress, Progress::Done);
  EXPECT_EQ(fast, *expected);
  EXPECT_EQ(slow, *expected);
  EXPECT_EQ(*encoding.Blocks(), *expected);
}

}  // namespace
}  // namespace packageserver
