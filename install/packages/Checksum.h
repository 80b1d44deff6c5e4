#pragma once

// The two checksums of a 512-byte block that describe an installed file to
// the package server: a cheap weak sum and the MD4 digest.

#include <cstdint>
#include <span>

#include "install/packages/Md4.h"
#include "install/packages/Serializable.h"

namespace install {

// A checksum value of one block.
class CChecksum : public Serializable {
 public:
  // The size of the value in 32-bit words.
  virtual std::uint32_t WordCount() const = 0;

  // True when other is a checksum of the same kind with the same value.
  virtual bool Equals(const CChecksum& other) const = 0;
};

// The weak checksum: with s1 the sum of the block's bytes and s2 the sum of
// its running sums, the value is s2's low 16 bits over s1's low 16 bits.
class WeakChecksum final : public CChecksum {
 public:
  // An empty checksum, to be filled by Deserialize.
  WeakChecksum() = default;
  // The checksum of block (all of it, zero fill included).
  explicit WeakChecksum(std::span<const std::uint8_t> block);

  std::size_t Serialize(std::uint8_t* buffer) const override;
  std::size_t Deserialize(std::span<const std::uint8_t> bytes) override;
  std::uint32_t WordCount() const override { return 1; }
  bool Equals(const CChecksum& other) const override;

  std::uint32_t value() const { return value_; }
  std::uint32_t s1() const { return s1_; }
  std::uint32_t s2() const { return s2_; }

 private:
  std::uint32_t value_ = 0;  // (s2 << 16) | (s1 & 0xFFFF)
  std::uint32_t s1_ = 0;     // sum of the bytes
  std::uint32_t s2_ = 0;     // sum of the running sums
};

// The strong checksum: the MD4 state words of the block.
class Md4Checksum final : public CChecksum {
 public:
  // An empty checksum, to be filled by Deserialize.
  Md4Checksum() = default;
  // The MD4 of block (all of it, zero fill included).
  explicit Md4Checksum(std::span<const std::uint8_t> block);

  // The four words little-endian: the standard 16-byte digest.
  std::size_t Serialize(std::uint8_t* buffer) const override;
  std::size_t Deserialize(std::span<const std::uint8_t> bytes) override;
  std::uint32_t WordCount() const override { return 4; }
  bool Equals(const CChecksum& other) const override;

  const Md4State& words() const { return words_; }
  Md4Digest digest() const { return Md4DigestOf(words_); }

 private:
  Md4State words_{};  // A, B, C, D after finishing
};

}  // namespace install
