#pragma once

// Bytes kept alive by a share of their owner: a view that can travel to
// another thread or sit in a client's output queue without being copied
// (a mapped file, a buffer made by a worker).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace peers {

struct SharedBytes {
  std::span<const std::uint8_t> bytes;  // valid while owner lives
  std::shared_ptr<const void> owner;    // keeps bytes alive

  // Takes bytes over as their own owner.
  static SharedBytes Own(std::vector<std::uint8_t> bytes) {
    auto owned = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return SharedBytes{std::span<const std::uint8_t>(*owned), owned};
  }

  // count bytes from offset, sharing the same owner.
  SharedBytes Slice(std::size_t offset, std::size_t count) const { return SharedBytes{bytes.subspan(offset, count), owner}; }

  std::size_t size() const { return bytes.size(); }
  const std::uint8_t* data() const { return bytes.data(); }
  bool empty() const { return bytes.empty(); }
};

}  // namespace peers
