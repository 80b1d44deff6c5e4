/*
 * Checks the MD4 code against published digests and against itself. Hex and BytesOf turn digests
 * and texts into comparable forms. One test runs the RFC messages in a single call, one feeds the
 * same bytes in pieces and expects the one-call digest, and one reuses an object after Reset.
 */
#include "install/packages/Md4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace install {
namespace {

std::string Hex(const Md4Digest& digest) {
  std::string hex;
  for (std::uint8_t byte : digest) {
    char two[3];
    // Three chars hold the two digits and the terminator; %02x keeps a leading zero, so 0x0a gives
    // "0a".
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Vector {
  std::string message;
  std::string digest;
};

// The test suite of RFC 1320.
const Vector kRfcSuite[] = {
    {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
    {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
    {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
    {"message digest", "d9130a8164549fe818874806e1c7014b"},
    {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "043f8582f241db351ce627e153e7f0e4"},
    {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
     "7890",
     "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

TEST(Md4Test, MatchesTheRfcTestSuite) {
  for (const Vector& v : kRfcSuite) {
    EXPECT_EQ(Hex(Md4Of(BytesOf(v.message))), v.digest) << '"' << v.message << '"';
  }
}

TEST(Md4Test, PiecesOfAnySizeGiveTheSameDigest) {
  // 1000 bytes cross the 56-byte padding edge and many block edges.
  std::vector<std::uint8_t> message(1000);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
  // Padding needs one byte plus an 8-byte length: 55 + 9 = 64 still fits one block, while 56
  // spills into a second. 119 and 120 repeat that edge one block later.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    const std::span<const std::uint8_t> whole(message.data(), length);
    const Md4Digest expected = Md4Of(whole);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 100u}) {
      Md4 md4;
      for (std::size_t at = 0; at < length; at += piece) {
        md4.Update(whole.subspan(at, std::min(piece, length - at)));
      }
      EXPECT_EQ(md4.Finish(), expected) << length << " in pieces of " << piece;
    }
  }
}

TEST(Md4Test, ResetStartsANewMessage) {
  Md4 md4;
  md4.Update(BytesOf("something else"));
  md4.Finish();
  md4.Reset();
  md4.Update(BytesOf("ab"));
  // An empty piece must leave the message unchanged, so the result is still the digest of "abc".
  md4.Update({});
  md4.Update(BytesOf("c"));
  EXPECT_EQ(Hex(md4.Finish()), "a448017aaf21d8525fc10ae87aa6729d");
}

}  // namespace
}  // namespace install
