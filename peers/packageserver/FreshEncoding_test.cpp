#include "peers/packageserver/FreshEncoding.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <fstream>

#include "peers/common/TestSupport.h"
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

// A file of text in a temporary folder, and its fresh blocks as the
// background build makes them.
class FreshFile {
 public:
  FreshFile() : path_(fs::temp_directory_path() / ("fresh-encoding-test-" + std::to_string(getpid()))) {
    const Bytes content = testing::Text(200'000, 3);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    size_ = static_cast<std::uint32_t>(content.size());
    expected_ = MakeFreshBlocks(path_, size_).value_or(Bytes{});
  }
  ~FreshFile() { fs::remove(path_); }
  std::unique_ptr<FileStream> Stream(EncoderPool& encoders) const {
    return std::make_unique<FileStream>(open(path_.c_str(), O_RDONLY | O_CLOEXEC), size_, 0, nullptr, &encoders,
                                        kFreshEffort);
  }
  const Bytes& expected() const { return expected_; }

 private:
  fs::path path_;
  std::uint32_t size_ = 0;
  Bytes expected_;
};

// Wakes counted per reader, waited for as the loop waits for a nudge.
struct Wakes {
  FreshEncoding::Wake Wake() {
    return [this](std::uint64_t reader) {
      const std::lock_guard lock(mutex);
      ++count[reader];
      changed.notify_all();
    };
  }
  // Waits until reader was woken more than seen times; the new count.
  int WaitPast(std::uint64_t reader, int seen) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return count[reader] > seen; });
    return count[reader];
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::uint64_t, int> count;
};

// Blocks the workers make from the file's stream: two readers at different
// paces, each woken whenever there is more, get exactly the fresh blocks of
// the file, made once; the encoder goes back at the end.
TEST(FreshEncodingTest, TheWorkersMakeTheBlocksAndWakeTheReaders) {
  const FreshFile file;
  ASSERT_FALSE(file.expected().empty());
  EncoderPool encoders(1);
  Wakes wakes;
  EncodeWorkers workers(1);  // stopped first: its turns wake the readers
  const auto encoding = FreshEncoding::Start(file.Stream(encoders), workers, 4096, wakes.Wake());
  EXPECT_TRUE(encoding->MadeForReaders());
  encoding->Join(1);
  encoding->Join(2);
  struct Reader {
    std::uint64_t number;
    std::size_t want;
    Bytes got;
    Progress progress = Progress::More;
    int woken = 0;
  };
  Reader readers[] = {{1, 7000, {}}, {2, 5000, {}}};
  for (bool reading = true; reading;) {
    reading = false;
    for (Reader& reader : readers) {
      if (reader.progress == Progress::Done) continue;
      reader.progress = encoding->Read(reader.got.size(), reader.want, reader.got);
      // Nothing new yet: the next wake says there is.
      if (reader.progress == Progress::Waiting) reader.woken = wakes.WaitPast(reader.number, reader.woken);
      reading = reading || reader.progress != Progress::Done;
    }
  }
  for (const Reader& reader : readers) EXPECT_EQ(reader.got, file.expected()) << "reader " << reader.number;
  EXPECT_EQ(*encoding->Blocks(), file.expected());
  EXPECT_EQ(encoders.Lent(), 0u);
}

// Once every reader has left an unfinished encoding, the workers stop
// making it and its encoder goes back to the pool.
TEST(FreshEncodingTest, AnEncodingEveryReaderLeftGivesUpItsEncoder) {
  const FreshFile file;
  EncoderPool encoders(1);
  // The first wake holds the worker until the reader has left.
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  bool left = false;
  EncodeWorkers workers(1);  // stopped first: its turns wake the reader
  const auto encoding = FreshEncoding::Start(file.Stream(encoders), workers, 512, [&](std::uint64_t) {
    std::unique_lock lock(mutex);
    woken = true;
    changed.notify_all();
    changed.wait(lock, [&] { return left; });
  });
  encoding->Join(7);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return woken; }));
    EXPECT_EQ(encoding->Leave(7), 0u);
    left = true;
    changed.notify_all();
  }
  ASSERT_TRUE(peers::testing::Eventually([&] { return encoders.Lent() == 0; }));
  const std::size_t made = encoding->Blocks()->size();
  EXPECT_GT(made, 0u);
  EXPECT_LT(made, file.expected().size());
  Bytes out;
  EXPECT_EQ(encoding->Read(0, made + 1, out), Progress::More);
  EXPECT_EQ(encoding->Read(made, 1, out), Progress::Waiting) << "nothing more is made";
}

}  // namespace
}  // namespace packageserver
