#pragma once

// Data blocks made earlier (a fresh download's, from the cache) handed out
// as views of the bytes that hold them, so that the event loop queues them
// for the socket without copying or encoding anything.

#include <cstddef>
#include <cstdint>

#include "peers/common/SharedBytes.h"

namespace packageserver {

class BlockReplay {
 public:
  // With wholeBlocks every view ends between two blocks (for a caller that
  // looks into the blocks it sends); otherwise views are cut anywhere,
  // without a look at the bytes, except near a limit.
  explicit BlockReplay(peers::SharedBytes blocks, bool wholeBlocks = true)
      : blocks_(std::move(blocks)), wholeBlocks_(wholeBlocks) {}

  // The next bytes: about want of them (one block more at most), never
  // passing limit bytes over the replay's life, where the cut falls between
  // two blocks. Empty when every block was handed out, or when the next
  // would pass the limit.
  peers::SharedBytes Next(std::size_t want, std::uint64_t limit = UINT64_MAX);

  // Every block was handed out.
  bool Done() const { return position_ == blocks_.size(); }
  // Bytes handed out so far.
  std::uint64_t Appended() const { return position_; }

 private:
  peers::SharedBytes blocks_;  // whole data blocks, each led by its length byte
  bool wholeBlocks_;
  std::size_t position_ = 0;   // the next view starts here
};

}  // namespace packageserver
