#pragma once

// The data blocks of one file request, made by the encode workers ahead of
// the socket. At most kAhead bytes wait made and not taken, so a client that
// reads slowly holds little memory and costs no work while it does not
// read; each turn on a worker makes one step and then lets the other
// streams have theirs. The event loop takes the made bytes and only moves
// them to the socket.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "peers/packageserver/EncodeWorkers.h"
#include "peers/packageserver/FileStream.h"

namespace packageserver {

class BlockProducer : public std::enable_shared_from_this<BlockProducer> {
 public:
  // How the stream stands.
  enum class End {
    None,    // still making blocks
    Done,    // every block was made
    Failed,  // reading the file failed; nothing more comes
    Cut,     // the limit given to Start was reached before the end
  };

  // Bytes made ahead of the socket per stream at most (beyond one step).
  static constexpr std::size_t kAhead = 64 * 1024;
  // The first turn makes this many bytes, and each next one twice as many
  // up to the step: the installer waits for the file's first blocks, and
  // has them while the rest is made.
  static constexpr std::size_t kFirstStep = 2 * 1024;

  // Starts making the blocks of stream on workers, step bytes per turn,
  // never passing limit bytes (FileStream::Produce). ready is called on a
  // worker whenever made bytes wait where none waited, and when the stream
  // ends; it must stay callable until the workers are stopped.
  static std::shared_ptr<BlockProducer> Start(std::unique_ptr<FileStream> stream, std::size_t step,
                                              std::uint64_t limit, EncodeWorkers& workers, std::function<void()> ready);

  // Moves the oldest made bytes into *chunk; false when none wait. Taking
  // makes room for more turns.
  bool Take(std::vector<std::uint8_t>* chunk);
  // How the stream ended, once every made byte was taken; None before.
  End Ended() const;
  // No more turns; the stream is dropped when the turn under way ends.
  void Cancel();

  // Made bytes waiting to be taken, and whether a turn is posted or under
  // way (for tests).
  std::size_t Waiting() const;
  bool Turning() const;

  BlockProducer(std::unique_ptr<FileStream> stream, std::size_t step, std::uint64_t limit, EncodeWorkers& workers,
                std::function<void()> ready);

 private:
  // One step of the stream, on a worker.
  void Turn();
  // Posts a turn unless one is under way, the stream ended or enough waits
  // (mutex_ held).
  void ScheduleLocked();

  const std::size_t step_;
  const std::uint64_t limit_;
  EncodeWorkers& workers_;
  const std::function<void()> ready_;
  std::unique_ptr<FileStream> stream_;   // used by the turn under way only
  std::size_t want_;                     // bytes the next turn makes; the turn's own

  mutable std::mutex mutex_;             // guards the fields below
  std::deque<std::vector<std::uint8_t>> made_;  // waiting to be taken, oldest first
  std::size_t madeBytes_ = 0;
  bool turning_ = false;                 // a turn is posted or running
  bool cancelled_ = false;
  End end_ = End::None;
};

}  // namespace packageserver
