#pragma once

#include <cstdint>

// The game's random generator: a linear congruential generator
// (seed × 134775813 + 1, modulo 2^32) whose draw below n is the upper half of
// the 64-bit product seed × n. The shuffle reseeds it from the clock at every
// pass, and the high-score request draws its number from it the same way.
class GameRandom {
 public:
  void Seed(std::uint32_t seed) { seed_ = seed; }

  // Steps the generator and returns a number below n.
  std::uint32_t DrawBelow(std::uint32_t n) {
    seed_ = seed_ * 134775813u + 1u;  // wraps modulo 2^32
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(seed_) * n) >> 32);
  }

 private:
  std::uint32_t seed_ = 0;  // state of the generator
};
