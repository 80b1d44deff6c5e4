#pragma once

// For tests only: file contents that do not compress, the same for the same
// seed, so that every block of them travels raw.

#include <cstddef>
#include <cstdint>
#include <string>

namespace install {

// `count` bytes of a linear congruential sequence started at `seed`.
inline std::string NoiseBytes(std::size_t count, std::uint32_t seed) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

}  // namespace install
