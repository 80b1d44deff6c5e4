#pragma once

// The encoders of a server's file streams. An encoder's tables take about
// 700 KiB, and allocating and clearing them anew for every file request
// costs more than most files take to encode, so finished streams leave
// theirs for the next ones. The pool also bounds how many are lent at once:
// that, and not the number of clients, bounds the memory encoding takes.
// Streams on any thread may take and give back; the pool must outlive them.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "peers/packageserver/BlockEncoder.h"

namespace packageserver {

class EncoderPool {
 public:
  // Lends at most `capacity` encoders at once (at least one).
  explicit EncoderPool(std::size_t capacity = kDefaultCapacity) : capacity_(capacity > 0 ? capacity : 1) {}
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // True when Take would lend an encoder.
  bool Available() const {
    const std::lock_guard lock(mutex_);
    return lent_ < capacity_;
  }

  // An encoder in the state of a fresh one working at effort: a spare one
  // reset, or a new one. None when `capacity` are lent already.
  std::unique_ptr<BlockEncoder> Take(EncoderEffort effort = EncoderEffort::Default) {
    std::unique_ptr<BlockEncoder> encoder;
    {
      const std::lock_guard lock(mutex_);
      if (lent_ >= capacity_) return nullptr;
      ++lent_;
      if (!spare_.empty()) {
        encoder = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!encoder) return std::make_unique<BlockEncoder>(effort);
    encoder->Reset(effort);
    return encoder;
  }

  // Takes back an encoder lent by Take, and keeps it for a later Take
  // unless kMaxSpare are kept already.
  void Give(std::unique_ptr<BlockEncoder> encoder) {
    if (!encoder) return;
    const std::lock_guard lock(mutex_);
    if (lent_ > 0) --lent_;
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(encoder));
    // otherwise freed here; rare, and only a busy server's surplus
  }

  std::size_t Lent() const {
    const std::lock_guard lock(mutex_);
    return lent_;
  }
  std::size_t Capacity() const { return capacity_; }

  // Encoders lent at once unless the server says otherwise.
  static constexpr std::size_t kDefaultCapacity = 32;
  // Encoders kept at most: enough for the files sent at once by a busy
  // server, few enough that idle memory stays small.
  static constexpr std::size_t kMaxSpare = 4;

 private:
  const std::size_t capacity_;                        // lent at once at most
  mutable std::mutex mutex_;                          // guards lent_ and spare_
  std::size_t lent_ = 0;                              // lent now
  std::vector<std::unique_ptr<BlockEncoder>> spare_;  // reset when taken
};

}  // namespace packageserver
