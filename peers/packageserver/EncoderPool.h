#pragma once

// Encoders left by finished file streams, kept for the next ones: an
// encoder's tables take about 700 KiB, and allocating and clearing them
// anew for every file request costs more than most files take to encode.
// A pool belongs to one server thread and must outlive the streams that
// use it.

#include <cstddef>
#include <memory>
#include <vector>

#include "peers/packageserver/BlockEncoder.h"

namespace packageserver {

class EncoderPool {
 public:
  EncoderPool() = default;
  EncoderPool(const EncoderPool&) = delete;
  EncoderPool& operator=(const EncoderPool&) = delete;

  // An encoder in the state of a fresh one working at effort: a spare one
  // reset, or a new one.
  std::unique_ptr<BlockEncoder> Take(EncoderEffort effort = EncoderEffort::Default) {
    if (spare_.empty()) return std::make_unique<BlockEncoder>(effort);
    std::unique_ptr<BlockEncoder> encoder = std::move(spare_.back());
    spare_.pop_back();
    encoder->Reset(effort);
    return encoder;
  }

  // Keeps encoder for a later Take, unless kMaxSpare are kept already.
  void Give(std::unique_ptr<BlockEncoder> encoder) {
    if (encoder && spare_.size() < kMaxSpare) spare_.push_back(std::move(encoder));
  }

  // Encoders kept at most: enough for the files sent at once by a busy
  // server, few enough that idle memory stays small.
  static constexpr std::size_t kMaxSpare = 4;

 private:
  std::vector<std::unique_ptr<BlockEncoder>> spare_;  // reset when taken
};

}  // namespace packageserver
