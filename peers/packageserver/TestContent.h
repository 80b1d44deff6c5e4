#pragma once

// File contents for the package server's tests, the same for the same seed:
// bytes that do not compress, and words that compress well.

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace packageserver::testing {

// `size` random bytes.
inline std::vector<std::uint8_t> Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// `size` bytes of words about the casino, in random order.
inline std::vector<std::uint8_t> Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"lobby ", "cashier ", "blackjack ", "table ", "chip ", "dealer\n", "bet ", "ace "};
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes;
  while (bytes.size() < size) {
    const std::string_view word = kWords[random() % 8];
    bytes.insert(bytes.end(), word.begin(), word.end());
  }
  bytes.resize(size);
  return bytes;
}

}  // namespace packageserver::testing
