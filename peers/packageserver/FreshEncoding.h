#pragma once

// The fresh encoding of one file while it is being made: the data blocks
// (wire bytes) of a download from offset 0 without an installed copy, as far
// as they are made. Every client that asks for the file fresh meanwhile
// reads them as they grow, so that the file is encoded once however many
// ask at once, and no client waits for the whole file before its first
// bytes. Once complete, the blocks are what the cache keeps.
//
// One producer appends. Either the encoding holds the file's stream, and
// its readers take turns making the next blocks whenever one of them has
// read all there is (on the server's loop thread, like every reader); or
// another thread (the background build) makes them and appends them here.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "peers/packageserver/FileStream.h"

namespace packageserver {

class FreshEncoding {
 public:
  // Blocks another thread appends through Append, Finish and Fail.
  FreshEncoding();
  // Blocks made from stream by the readers as they need them.
  explicit FreshEncoding(std::unique_ptr<FileStream> stream);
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
    Waiting,  // the producer thread has made nothing new yet: ask again later
    Done,     // the last block was appended (out may have got the last bytes)
    Failed,   // the file could not be read; nothing more comes
  };
  // Appends to out the whole blocks from offset (where a block starts) on
  // until want bytes were appended or what is made runs out. When fewer are
  // made and the encoding holds the stream, more are made first. Call on
  // the readers' thread only.
  Progress Read(std::uint64_t offset, std::size_t want, std::vector<std::uint8_t>& out);

  // Every block, once Read said Done (they stay shared with the readers).
  std::shared_ptr<const std::vector<std::uint8_t>> Blocks() const;

  // The readers' count, on their thread: Join when one starts reading,
  // Leave (the readers left) when it stops.
  void Join() { ++readers_; }
  int Leave() { return --readers_; }
  // The readers make the blocks: none are made while nobody reads.
  bool MadeByReaders() const { return madeByReaders_; }

 private:
  mutable std::mutex mutex_;                            // guards the fields below but stream_
  std::shared_ptr<std::vector<std::uint8_t>> blocks_;   // made so far; only grows
  bool done_ = false;
  bool failed_ = false;
  std::unique_ptr<FileStream> stream_;                  // the readers' producer, until it ends
  const bool madeByReaders_;                            // there was a stream_
  int readers_ = 0;
};

}  // namespace packageserver
