#include "install/packages/Checksum.h"

#include "install/packages/LittleEndian.h"

namespace install {

WeakChecksum::WeakChecksum(std::span<const std::uint8_t> block) {
  // s2 is the sum of the running sums of s1, which equals the sum of
  // (n - i) * b[i]: this form has no chain from byte to byte, so the
  // compiler can vectorize it. Arithmetic wraps at 32 bits on purpose.
  const auto n = static_cast<std::uint32_t>(block.size());
  std::uint32_t s1 = 0;
  std::uint32_t s2 = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    s1 += block[i];
    s2 += (n - i) * block[i];
  }
  s1_ = s1;
  s2_ = s2;
  value_ = (s2 << 16) | (s1 & 0xFFFF);
}

std::size_t WeakChecksum::Serialize(std::uint8_t* buffer) const {
  if (buffer) Store32(buffer, value_);
  return 4;
}

std::size_t WeakChecksum::Deserialize(std::span<const std::uint8_t> bytes) {
  *this = WeakChecksum();
  if (bytes.size() < 4) return 0;
  value_ = Load32(bytes.data());
  return 4;
}

bool WeakChecksum::Equals(const CChecksum& other) const {
  const auto* weak = dynamic_cast<const WeakChecksum*>(&other);
  return weak && weak->value_ == value_;
}

Md4Checksum::Md4Checksum(std::span<const std::uint8_t> block)
    : words_(Md4WordsOf(block)) {}

std::size_t Md4Checksum::Serialize(std::uint8_t* buffer) const {
  if (buffer) {
    for (std::size_t i = 0; i < 4; ++i) Store32(buffer + 4 * i, words_[i]);
  }
  return 16;
}

std::size_t Md4Checksum::Deserialize(std::span<const std::uint8_t> bytes) {
  words_ = {};
  if (bytes.size() < 16) return 0;
  for (std::size_t i = 0; i < 4; ++i) words_[i] = Load32(bytes.data() + 4 * i);
  return 16;
}

bool Md4Checksum::Equals(const CChecksum& other) const {
  const auto* strong = dynamic_cast<const Md4Checksum*>(&other);
  return strong && strong->words_ == words_;
}

}  // namespace install
