#pragma once

// The fresh encoding of one file while it is being made: the data blocks
// (wire bytes) of a download from offset 0 without an installed copy, as far
// as they are made. Every client that asks for the file fresh meanwhile
// reads them as they grow, so that the file is encoded once however many
// ask at once, and no client waits for the whole file before its first
// bytes. Once complete, the blocks are what the cache keeps.
//
// One producer appends, never the readers (they run on the server's loop
// thread, which only moves bytes): either the encode workers make the
// blocks from the file's stream for the downloads that read them (Start),
// or another thread (the background build) makes them and appends them
// here. Each append wakes the readers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "peers/packageserver/EncodeWorkers.h"
#include "peers/packageserver/FileStream.h"

namespace packageserver {

class FreshEncoding : public std::enable_shared_from_this<FreshEncoding> {
 public:
  // Called with a reader's number (its Join) whenever more may be read;
  // from the producer's thread.
  using Wake = std::function<void(std::uint64_t reader)>;

  // Blocks another thread appends through Append, Finish and Fail.
  explicit FreshEncoding(Wake wake = {});
  // Blocks made from stream on workers, step bytes a turn (other jobs run
  // between turns), until the file is done, it fails, or every reader has
  // left (then the stream and its encoder are given up). wake must stay
  // callable until the workers are stopped.
  static std::shared_ptr<FreshEncoding> Start(std::unique_ptr<FileStream> stream, EncodeWorkers& workers,
                                              std::size_t step, Wake wake);
  FreshEncoding(const FreshEncoding&) = delete;
  FreshEncoding& operator=(const FreshEncoding&) = delete;

  // The producer thread's side: more whole blocks, then Finish once every
  // block is there, or Fail when the file could not be read (nothing more
  // comes).
  void Append(std::span<const std::uint8_t> blocks);
  void Finish();
  void Fail();

  enum class Progress {
    More,     // bytes were appended; more may follow
    Waiting,  // nothing new is made yet: the reader is woken when it is
    Done,     // the last block was appended (out may have got the last bytes)
    Failed,   // the file could not be read; nothing more comes
  };
  // Appends to out the whole blocks from offset (where a block starts) on
  // until want bytes were appended or what is made runs out.
  Progress Read(std::uint64_t offset, std::size_t want, std::vector<std::uint8_t>& out);

  // Every block, once Read said Done (they stay shared with the readers).
  std::shared_ptr<const std::vector<std::uint8_t>> Blocks() const;

  // The readers, by number: Join when one starts reading, Leave (the
  // readers left) when it stops.
  void Join(std::uint64_t reader);
  std::size_t Leave(std::uint64_t reader);
  // Made on the workers for its readers: given up once none reads.
  bool MadeForReaders() const { return workers_ != nullptr; }

 private:
  // One step of the stream, on a worker.
  void Turn();
  // Calls wake_ for each reader (mutex_ not held).
  void WakeReaders();

  const Wake wake_;
  EncodeWorkers* workers_ = nullptr;                    // set by Start
  std::size_t step_ = 0;
  std::unique_ptr<FileStream> stream_;                  // used by the turn under way only
  mutable std::mutex mutex_;                            // guards the fields below
  std::shared_ptr<std::vector<std::uint8_t>> blocks_;   // made so far; only grows
  bool done_ = false;
  bool failed_ = false;
  bool abandoned_ = false;                              // every reader of a Start encoding left
  std::vector<std::uint64_t> readers_;
};

}  // namespace packageserver
