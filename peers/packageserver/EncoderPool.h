#pragma once

// The encoders of a server's file streams. An encoder's tables take about
// 700 KiB, and allocating and clearing them anew for every file request
// costs more than most files take to encode, so finished streams leave
// theirs for the next ones. The pool also bounds how many are lent at once:
// that, and not the number of clients, bounds the memory encoding takes. A
// pool belongs to one server thread and must outlive the streams that use
// it.

#include <cstddef>
#include <memory>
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
  bool Available() const { return lent_ < capacity_; }

  // An encoder in the state of a fresh one working at effort: a spare one
  // reset, or a new one. None when `capacity` are lent already.
  std::unique_ptr<BlockEncoder> Take(EncoderEffort effort = EncoderEffort::Default) {
    if (!Available()) return nullptr;
    ++lent_;
    if (spare_.empty()) return std::make_unique<BlockEncoder>(effort);
    std::unique_ptr<BlockEncoder> encoder = std::move(spare_.back());
    spare_.pop_back();
    encoder->Reset(effort);
    return encoder;
  }

  // Takes back an encoder lent by Take, and keeps it for a later Take
  // unless kMaxSpare are kept already.
  void Give(std::unique_ptr<BlockEncoder> encoder) {
    if (!encoder) return;
    if (lent_ > 0) --lent_;
    if (spare_.size() < kMaxSpare) spare_.push_back(std::move(encoder));
  }

  std::size_t Lent() const { return lent_; }
  std::size_t Capacity() const { return capacity_; }

  // Encoders lent at once unless the server says otherwise.
  static constexpr std::size_t kDefaultCapacity = 32;
  // Encoders kept at most: enough for the files sent at once by a busy
  // server, few enough that idle memory stays small.
  static constexpr std::size_t kMaxSpare = 4;

 private:
  std::size_t capacity_;                              // lent at once at most
  std::size_t lent_ = 0;                              // lent now
  std::vector<std::unique_ptr<BlockEncoder>> spare_;  // reset when taken
};

}  // namespace packageserver
