#pragma once

// Deterministic generated contents for the benchmarks: noise, text and
// program-like bytes that compress as their real counterparts do, so every
// run and every tool compared works on the same bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace benchdata {

// Deterministic pseudo-random numbers for the generated contents.
struct Random {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Noise: stands for pictures, sounds and archives, which do not compress.
inline std::string Noise(std::size_t size, Random& random) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random.Next());
  return bytes;
}

// Text from a small vocabulary: compresses about as well as real text.
inline std::string Text(std::size_t size, Random& random) {
  static const char* const kWords[] = {
      "card",  "dealer", "player", "bet",   "table", "chip",  "lobby", "cashier",
      "hand",  "split",  "double", "stand", "hit",   "bust",  "ace",   "king",
      "queen", "jack",   "the",    "a",     "of",    "to",    "and",   "win"};
  std::string text;
  text.reserve(size + 16);
  while (text.size() < size) {
    text += kWords[random.Next() % std::size(kWords)];
    text += random.Next() % 12 == 0 ? '\n' : ' ';
  }
  text.resize(size);
  return text;
}

// Program-like bytes: runs of structure between stretches of noise.
inline std::string Binary(std::size_t size, Random& random) {
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    const std::size_t run = 64 + random.Next() % 512;
    if (random.Next() % 3 == 0)
      bytes += Noise(run, random);
    else
      bytes.append(run, static_cast<char>(random.Next() % 4));
  }
  bytes.resize(size);
  return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace benchdata
