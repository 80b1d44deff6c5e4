#include "install/packages/Md4.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "install/packages/LittleEndian.h"

namespace install {
namespace {

constexpr Md4State kInitialState = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
constexpr std::uint32_t kRound2Constant = 0x5A827999;  // sqrt(2) * 2^30
constexpr std::uint32_t kRound3Constant = 0x6ED9EBA1;  // sqrt(3) * 2^30

// One step of each round: a := (a + f(b, c, d) + x + constant) <<< S with
// the round's function f (RFC 1320: F selects, G takes the majority, H is
// the parity). In every step b is the word computed last, so each form
// below leaves as little work as it can after b arrives; the sums with a,
// x and the constant are ready before that.
template <int S>
inline void Step1(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x) {
  // F(b, c, d) = (b & c) | (~b & d) = d ^ (b & (c ^ d))
  a = std::rotl((a + x) + (d ^ (b & (c ^ d))), S);
}
template <int S>
inline void Step2(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x) {
  // G(b, c, d) = (b & c) | (b & d) | (c & d) = (c & d) + (b & (c ^ d)):
  // the two terms never share a bit, so adding them is the same as or.
  a = std::rotl((a + x + kRound2Constant + (c & d)) + (b & (c ^ d)), S);
}
template <int S>
inline void Step3(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t x) {
  // H(b, c, d) = b ^ c ^ d
  a = std::rotl((a + x + kRound3Constant) + (b ^ (c ^ d)), S);
}

// Runs the compression function over count consecutive 64-byte blocks.
void Transform(Md4State& state, const std::uint8_t* data, std::size_t count) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; count > 0; --count, data += 64) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = Load32(data + 4 * i);
    const std::uint32_t aa = a, bb = b, cc = c, dd = d;

    Step1<3>(a, b, c, d, x[0]);   Step1<7>(d, a, b, c, x[1]);
    Step1<11>(c, d, a, b, x[2]);  Step1<19>(b, c, d, a, x[3]);
    Step1<3>(a, b, c, d, x[4]);   Step1<7>(d, a, b, c, x[5]);
    Step1<11>(c, d, a, b, x[6]);  Step1<19>(b, c, d, a, x[7]);
    Step1<3>(a, b, c, d, x[8]);   Step1<7>(d, a, b, c, x[9]);
    Step1<11>(c, d, a, b, x[10]); Step1<19>(b, c, d, a, x[11]);
    Step1<3>(a, b, c, d, x[12]);  Step1<7>(d, a, b, c, x[13]);
    Step1<11>(c, d, a, b, x[14]); Step1<19>(b, c, d, a, x[15]);

    Step2<3>(a, b, c, d, x[0]);   Step2<5>(d, a, b, c, x[4]);
    Step2<9>(c, d, a, b, x[8]);   Step2<13>(b, c, d, a, x[12]);
    Step2<3>(a, b, c, d, x[1]);   Step2<5>(d, a, b, c, x[5]);
    Step2<9>(c, d, a, b, x[9]);   Step2<13>(b, c, d, a, x[13]);
    Step2<3>(a, b, c, d, x[2]);   Step2<5>(d, a, b, c, x[6]);
    Step2<9>(c, d, a, b, x[10]);  Step2<13>(b, c, d, a, x[14]);
    Step2<3>(a, b, c, d, x[3]);   Step2<5>(d, a, b, c, x[7]);
    Step2<9>(c, d, a, b, x[11]);  Step2<13>(b, c, d, a, x[15]);

    Step3<3>(a, b, c, d, x[0]);   Step3<9>(d, a, b, c, x[8]);
    Step3<11>(c, d, a, b, x[4]);  Step3<15>(b, c, d, a, x[12]);
    Step3<3>(a, b, c, d, x[2]);   Step3<9>(d, a, b, c, x[10]);
    Step3<11>(c, d, a, b, x[6]);  Step3<15>(b, c, d, a, x[14]);
    Step3<3>(a, b, c, d, x[1]);   Step3<9>(d, a, b, c, x[9]);
    Step3<11>(c, d, a, b, x[5]);  Step3<15>(b, c, d, a, x[13]);
    Step3<3>(a, b, c, d, x[3]);   Step3<9>(d, a, b, c, x[11]);
    Step3<11>(c, d, a, b, x[7]);  Step3<15>(b, c, d, a, x[15]);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state = {a, b, c, d};
}

}  // namespace

void Md4::Reset() {
  state_ = kInitialState;
  length_ = 0;
  pending_size_ = 0;
}

void Md4::Update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::uint8_t* data = bytes.data();
  std::size_t size = bytes.size();
  length_ += size;
  if (pending_size_ > 0) {
    const std::size_t n = std::min(size, pending_.size() - pending_size_);
    std::memcpy(pending_.data() + pending_size_, data, n);
    pending_size_ += n;
    data += n;
    size -= n;
    if (pending_size_ < pending_.size()) return;
    Transform(state_, pending_.data(), 1);
    pending_size_ = 0;
  }
  // Whole blocks straight from the caller's bytes, no copy.
  const std::size_t blocks = size / 64;
  if (blocks > 0) Transform(state_, data, blocks);
  data += blocks * 64;
  size -= blocks * 64;
  if (size > 0) {
    std::memcpy(pending_.data(), data, size);
    pending_size_ = size;
  }
}

Md4State Md4::FinishWords() {
  // A 0x80 byte, zeros up to 56 bytes into a block, the bit length in 64
  // bits little-endian.
  const std::uint64_t bit_length = length_ * 8;
  std::array<std::uint8_t, 72> padding{};
  padding[0] = 0x80;
  const std::size_t used = static_cast<std::size_t>(length_ % 64);
  const std::size_t pad = (used < 56 ? 56 : 120) - used;
  for (int i = 0; i < 8; ++i) {
    padding[pad + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bit_length >> (8 * i));
  }
  Update({padding.data(), pad + 8});
  return state_;
}

Md4Digest Md4::Finish() { return Md4DigestOf(FinishWords()); }

Md4Digest Md4DigestOf(const Md4State& words) {
  Md4Digest digest;
  for (std::size_t w = 0; w < 4; ++w) Store32(digest.data() + 4 * w, words[w]);
  return digest;
}

Md4State Md4WordsOf(std::span<const std::uint8_t> bytes) {
  Md4 md4;
  md4.Update(bytes);
  return md4.FinishWords();
}

Md4Digest Md4Of(std::span<const std::uint8_t> bytes) {
  return Md4DigestOf(Md4WordsOf(bytes));
}

}  // namespace install
