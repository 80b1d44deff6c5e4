#pragma once

// The MD4 message digest (RFC 1320). It is the strong block checksum and the
// whole-file digest of the package transfer; it is not meant for security.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace install {

using Md4Digest = std::array<std::uint8_t, 16>;

// The four state words A, B, C, D.
using Md4State = std::array<std::uint32_t, 4>;

// Computes MD4 over a message given in pieces of any size.
class Md4 {
 public:
  Md4() { Reset(); }

  // Starts a new message.
  void Reset();

  // Adds bytes to the message.
  void Update(std::span<const std::uint8_t> bytes);

  // Pads the message and returns the final state words; the digest is
  // these words written little-endian. Call Reset before the next message.
  Md4State FinishWords();

  // Like FinishWords, as the 16-byte digest.
  Md4Digest Finish();

 private:
  Md4State state_;                          // A, B, C, D
  std::uint64_t length_ = 0;                // message bytes so far
  std::array<std::uint8_t, 64> pending_;    // an incomplete 64-byte block
  std::size_t pending_size_ = 0;            // bytes held in pending_
};

// The digest of one message held in memory.
Md4Digest Md4Of(std::span<const std::uint8_t> bytes);

// The state words of one message held in memory.
Md4State Md4WordsOf(std::span<const std::uint8_t> bytes);

// Writes the state words as the 16-byte digest.
Md4Digest Md4DigestOf(const Md4State& words);

}  // namespace install
