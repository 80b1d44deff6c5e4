/*
 * Checks the producer on real worker threads with streams read from in-memory files. StreamOf
 * builds a stream, Direct drains one on the test thread to get the expected bytes, and TakeAll
 * polls a producer until it reports an end. The tests cover equal output with and without a limit,
 * the bound on bytes made ahead, and cancelling.
 */
#include "peers/packageserver/BlockProducer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "peers/common/TestSupport.h"
#include "peers/packageserver/TestContent.h"

namespace packageserver {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::Noise;
using testing::Text;

// A stream of content from offset 0, without an installed copy.
std::unique_ptr<FileStream> StreamOf(const Bytes& content) {
  const int fd = memfd_create("new-file", MFD_CLOEXEC);
  EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  return std::make_unique<FileStream>(fd, static_cast<std::uint32_t>(content.size()), 0, nullptr);
}

// Everything the stream makes when drained on this thread.
Bytes Direct(const Bytes& content, std::uint64_t limit = UINT64_MAX) {
  auto stream = StreamOf(content);
  Bytes wire;
  while (!stream->Done() && !stream->Failed()) {
    const std::size_t before = wire.size();
    stream->Produce(wire, 1 << 20, limit);
    // A round that adds nothing means the limit leaves no room for another block; without this the
    // loop would never end.
    if (wire.size() == before) break;
  }
  return wire;
}

// Takes what the workers make until the stream ends; the end it reported.
BlockProducer::End TakeAll(BlockProducer& producer, Bytes& taken) {
  BlockProducer::End end = BlockProducer::End::None;
  EXPECT_TRUE(peers::testing::Eventually([&] {
    Bytes chunk;
    while (producer.Take(&chunk)) taken.insert(taken.end(), chunk.begin(), chunk.end());
    // A chunk that arrives after the last Take makes Ended answer None, so the next poll collects
    // it.
    end = producer.Ended();
    return end != BlockProducer::End::None;
  }));
  return end;
}

TEST(BlockProducerTest, MakesWhatTheStreamMakesAndStopsAtTheLimit) {
  const Bytes content = Text(300'000, 3);
  EncodeWorkers workers(2);
  Bytes whole;
  auto producer = BlockProducer::Start(StreamOf(content), 4096, UINT64_MAX, workers, [] {});
  EXPECT_EQ(TakeAll(*producer, whole), BlockProducer::End::Done);
  EXPECT_EQ(whole, Direct(content));

  Bytes part;
  auto cut = BlockProducer::Start(StreamOf(content), 4096, 10'000, workers, [] {});
  EXPECT_EQ(TakeAll(*cut, part), BlockProducer::End::Cut);
  EXPECT_EQ(part, Direct(content, 10'000));  // whole blocks, the same ones
}

TEST(BlockProducerTest, MakesLittleAheadOfAReaderThatTakesNothing) {
  EncodeWorkers workers(1);
  std::atomic<int> readies = 0;
  auto producer = BlockProducer::Start(StreamOf(Noise(4'000'000, 4)), 32 * 1024, UINT64_MAX, workers, [&] { ++readies; });
  // A turn clears its flag and posts the next under one lock, so a false Turning means the chain
  // has really stopped, not that it is between two turns.
  ASSERT_TRUE(peers::testing::Eventually([&] { return readies > 0 && !producer->Turning(); }));
  EXPECT_GE(producer->Waiting(), BlockProducer::kAhead);
  // The first five turns ask for 2 + 4 + 8 + 16 + 32 = 62 KiB, still under kAhead, so one more of
  // 32 KiB follows. The bound is a last turn that starts just below kAhead and runs over its step
  // by part of a block.
  EXPECT_LE(producer->Waiting(), BlockProducer::kAhead + 32 * 1024 + 255);
  EXPECT_EQ(producer->Ended(), BlockProducer::End::None);
  // Taking makes room, and the workers go on.
  Bytes rest;
  EXPECT_EQ(TakeAll(*producer, rest), BlockProducer::End::Done);
  EXPECT_GT(rest.size(), 4'000'000u);
}

TEST(BlockProducerTest, ACancelledProducerMakesNoMore) {
  EncodeWorkers workers(1);
  auto producer = BlockProducer::Start(StreamOf(Noise(1'000'000, 5)), 32 * 1024, UINT64_MAX, workers, [] {});
  producer->Cancel();
  // Cancel may land before the first turn or during it. Either way the turn sees the flag under
  // the lock, queues nothing and posts no successor.
  ASSERT_TRUE(peers::testing::Eventually([&] { return !producer->Turning(); }));
  Bytes chunk;
  EXPECT_FALSE(producer->Take(&chunk));
  EXPECT_EQ(producer->Waiting(), 0u);
}

}  // namespace
}  // namespace packageserver
