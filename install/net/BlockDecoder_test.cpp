#include "install/net/BlockDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace install {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes bit fields most significant bit first, the way the server does, and
// knows the code a fresh decoder starts with.
class Bits {
 public:
  Bits& Put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
      ++used_;
    }
    return *this;
  }

  // The code of a rank under the initial prefix table.
  Bits& Rank(int rank) {
    static constexpr std::array<int, 16> kExtra = {2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};
    int base = 0;
    for (int prefix = 0; prefix < 16; ++prefix) {
      if (rank < base + (1 << kExtra[prefix])) return Put(prefix, 4).Put(rank - base, kExtra[prefix]);
      base += 1 << kExtra[prefix];
    }
    return Put(15, 4).Put(rank - 244, 5);  // out of range on purpose
  }

  // The code of a symbol under the initial symbol order.
  Bits& Symbol(int symbol) { return Rank(InitialRank(symbol)); }
  Bits& Literal(std::uint8_t byte) { return Symbol(byte); }

  // A match under the initial code: length 4 to 521, distance 0 to 65535.
  Bits& Match(int length, int distance) {
    const int lengthCode = length - 4;
    if (lengthCode < 8) {
      Symbol(256 + lengthCode);
    } else {
      static constexpr std::array<int, 8> kBase = {8, 10, 14, 22, 38, 70, 134, 262};
      int i = 7;
      while (kBase[i] > lengthCode) --i;
      Symbol(264 + i).Put(lengthCode - kBase[i], i + 1);
    }
    static constexpr std::array<int, 8> kDistanceBase = {0, 1, 2, 4, 8, 16, 32, 64};
    int d = 7;
    while (kDistanceBase[d] * 512 > distance) --d;
    const int extra = d < 2 ? 0 : d - 1;
    return Put(d, 3).Put(distance - kDistanceBase[d] * 512, extra + 9);
  }

  // The end symbol under the initial code, then the fill.
  Bytes End() { return Symbol(BlockDecoder::kEndSymbol).bytes(); }
  // The bytes written so far, the last one filled with 0 bits.
  Bytes bytes() const { return bytes_; }

 private:
  static int InitialRank(int symbol) {
    if (symbol >= 256) return symbol >= 272 ? symbol : symbol - 256;
    switch (symbol) {
      case 0: return 16;
      case 32: return 17;
      case 48: return 18;
      case 255: return 19;
      default: return symbol < 32 ? symbol + 19 : symbol < 48 ? symbol + 18 : symbol + 17;
    }
  }

  Bytes bytes_;
  int used_ = 0;
};

// Decodes the payloads in order with one decoder; nothing when any fails.
std::optional<Bytes> DecodeAll(const std::vector<Bytes>& payloads) {
  BlockDecoder decoder;
  Bytes out;
  std::array<std::uint8_t, BlockDecoder::kDecodeBufferSize> buffer{};
  for (const Bytes& payload : payloads) {
    const auto n = decoder.DecodePiece(payload, buffer);
    if (!n) return std::nullopt;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out;
}

Bytes Repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// A literal and three longest matches fill 1564 bytes of the decode buffer.
Bits NearlyFull() {
  Bits bits;
  bits.Literal('A');
  for (int i = 0; i < 3; ++i) bits.Match(521, 1);
  return bits;
}

// A rebuild whose table reads 40 zeros then sixteen ones: every entry gets 40
// extra bits, entry 0 covers ranks 0 to 2^40 - 1 and later bases saturate.
Bits WideRebuild() {
  return std::move(Bits().Symbol(BlockDecoder::kRebuildSymbol).Put(0, 40).Put(0xFFFF, 16));
}

struct Case {
  std::string name;
  std::vector<Bytes> payloads;
  std::optional<Bytes> expected;  // nothing: decoding fails
};

std::vector<Case> Cases() {
  return {
      // Hand-checked streams.
      {"a literal", {{0x6E, 0xFE, 0x80}}, Bytes{0x41}},
      {"a match repeating the literal", {{0x6E, 0x00, 0x00, 0x7F, 0xA0}}, Repeat(0x41, 5)},
      {"a rebuild right after creation puts 272 then 273 first", {{0xFE, 0x3F, 0xFF, 0xEE, 0x10}}, Bytes{0xFA}},
      {"only the end symbol", {{0xFE, 0x80}}, Bytes{}},
      {"two blocks in one payload", {{0x6E, 0xFE, 0x80, 0x6E, 0xFE, 0x80}}, Bytes{0x41, 0x41}},
      {"the history carries over to the next payload", {{0x6E, 0xFE, 0x80}, {0x00, 0x00, 0x7F, 0xA0}}, Repeat(0x41, 5)},
      {"a match before the first byte reads zeros", {Bits().Literal(7).Match(6, 300).End()}, Bytes{7, 0, 0, 0, 0, 0, 0}},
      {"a match longer than its distance repeats", {Bits().Literal(1).Literal(2).Match(5, 2).End()}, Bytes{1, 2, 1, 2, 1, 2, 1}},
      {"a decode buffer filled exactly",
       {NearlyFull().Literal('A').Literal('A').Literal('A').Literal('A').End()},
       Repeat(0x41, 1568)},
      {"40-bit fields after a hostile rebuild",
       {WideRebuild().Put(0, 4).Put(23, 40).Put(0, 4).Put(1, 40).bytes()},
       Bytes{0xFA}},

      // Failures.
      {"an empty payload", {{}}, std::nullopt},
      {"input ends inside a field", {{0x6E}}, std::nullopt},
      {"input ends before the end symbol", {{0x6E, 0xFE}}, std::nullopt},
      {"bytes after the last block", {{0xFE, 0x80, 0x00}}, std::nullopt},
      {"rank 274", {{0xFF, 0x00}}, std::nullopt},
      {"rank 275", {{0xFF, 0x80}}, std::nullopt},
      {"distance 0", {Bits().Literal('A').Match(4, 0).End()}, std::nullopt},
      {"a literal past the decode buffer",
       {NearlyFull().Literal('A').Literal('A').Literal('A').Literal('A').Literal('A').End()},
       std::nullopt},
      {"a match past the decode buffer", {NearlyFull().Match(5, 1).End()}, std::nullopt},
      {"a failed payload after good ones", {{0x6E, 0xFE, 0x80}, {0x6E, 0xFE}}, std::nullopt},
      {"a wide rank past the symbols", {WideRebuild().Put(0, 4).Put(274, 40).bytes()}, std::nullopt},
      {"a wide prefix whose base saturated", {WideRebuild().Put(1, 4).Put(0, 40).bytes()}, std::nullopt},
      {"input ends inside a wide field", {WideRebuild().Put(0, 4).Put(0, 20).bytes()}, std::nullopt},
      {"input ends inside the rebuilt table", {Bits().Symbol(BlockDecoder::kRebuildSymbol).Put(0xFF, 8).bytes()}, std::nullopt},
  };
}

TEST(BlockDecoderTest, DecodesStreamsAndRejectsBadOnes) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll(c.payloads), c.expected);
  }
}

// A decoder reused for the next file after Reset: whatever the last file
// left in its history, counts, order and prefix table, even after a failed
// piece, every stream decodes as with a fresh decoder.
TEST(BlockDecoderTest, ResetDecoderDecodesLikeAFreshOne) {
  // Enough non-zero literals, piece after piece, to fill the whole ring.
  Bits literals;
  for (int i = 0; i < 1500; ++i) literals.Literal(static_cast<std::uint8_t>(i % 255 + 1));
  const Bytes used = literals.End();
  const std::size_t piecesToFillRing = BlockDecoder::kHistorySize / 1500 + 1;
  const Bytes failing = WideRebuild().bytes();  // a rebuilt table, then the input ends

  BlockDecoder decoder;
  std::array<std::uint8_t, BlockDecoder::kDecodeBufferSize> buffer{};
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (std::size_t i = 0; i < piecesToFillRing; ++i) ASSERT_TRUE(decoder.DecodePiece(used, buffer));
    ASSERT_FALSE(decoder.DecodePiece(failing, buffer));
    decoder.Reset();
    std::optional<Bytes> out = Bytes{};
    for (const Bytes& payload : c.payloads) {
      const auto n = decoder.DecodePiece(payload, buffer);
      if (!n) {
        out.reset();
        break;
      }
      out->insert(out->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    EXPECT_EQ(out, c.expected);
    decoder.Reset();
  }
}

// After a rebuild the symbols are ordered by their counts before halving,
// equal counts higher symbol first, and the counts are halved after.
TEST(BlockDecoderTest, RebuildOrdersByCountsThenHalvesThem) {
  // A table of sixteen 0-bit entries: prefix p is rank p, nothing else.
  const auto rebuild = [](Bits& bits) { bits.Put(0xFFFF, 16); };
  Bits bits;
  for (char c : std::string("BBBAACC")) bits.Literal(static_cast<std::uint8_t>(c));
  // Counts B 3, A 2, C 2, 272 1: order B C A 272 273 271 ...
  bits.Symbol(BlockDecoder::kRebuildSymbol);
  rebuild(bits);
  bits.Put(0, 4).Put(1, 4).Put(2, 4);
  // Halved counts B 1, C 1, A 1 plus one each, 272 0 + 1: order C B A 272 273.
  bits.Put(3, 4);
  rebuild(bits);
  bits.Put(0, 4).Put(1, 4).Put(2, 4);
  bits.Put(4, 4);  // rank 4 is the end symbol
  const Bytes payload = bits.bytes();

  const auto expected = std::string("BBBAACC") + "BCA" + "CBA";
  EXPECT_EQ(DecodeAll({payload}), Bytes(expected.begin(), expected.end()));
}

// Counts are 16-bit signed: the 32768th count of a symbol wraps negative and
// sends it to the last rank at the next rebuild.
TEST(BlockDecoderTest, CountsWrapAsSixteenBitValues) {
  std::vector<Bytes> payloads;
  for (int left = 32768; left > 0; left -= 1568) {
    Bits bits;
    for (int i = 0; i < std::min(left, 1568); ++i) bits.Literal('A');
    payloads.push_back(bits.End());
  }
  // Rebuild with fifteen 0-bit entries and a last one of 9 bits (ranks 15 to
  // 526); then rank 273, 'A' if its count wrapped, then rank 0, the end
  // symbol counted once per earlier block.
  payloads.push_back(Bits()
                         .Symbol(BlockDecoder::kRebuildSymbol)
                         .Put(0x7FFF, 15)
                         .Put(1, 10)
                         .Put(15, 4)
                         .Put(273 - 15, 9)
                         .Put(0, 4)
                         .bytes());
  const auto out = DecodeAll(payloads);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 32769u);
  EXPECT_EQ(out->back(), 'A');
}

// Matches whose source or destination crosses the end of the 64 KiB ring.
TEST(BlockDecoderTest, MatchesWrapAroundTheHistoryRing) {
  BlockDecoder decoder;
  std::array<std::uint8_t, BlockDecoder::kDecodeBufferSize> buffer{};
  Bytes stream;  // everything decoded so far
  const auto decode = [&](const Bytes& payload) {
    const auto n = decoder.DecodePiece(payload, buffer);
    ASSERT_TRUE(n);
    stream.insert(stream.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  };

  // Literals up to the given stream length, in pieces of 1500.
  const auto fillTo = [&](std::size_t target) {
    while (stream.size() < target) {
      Bits bits;
      const std::size_t count = std::min<std::size_t>(1500, target - stream.size());
      for (std::size_t i = stream.size(); i < stream.size() + count; ++i) {
        bits.Literal(static_cast<std::uint8_t>(i * 131 + (i >> 8)));
      }
      decode(bits.End());
    }
  };

  struct Copy {
    std::size_t startAt;  // stream length before the match
    std::size_t distance;
    std::size_t length;
  };
  const Copy copies[] = {
      {65526, 300, 100},     // the destination crosses the ring's end
      {65626, 120, 100},     // the source crosses it
      {65726, 65535, 521},   // the farthest source, one byte after the destination
      {131022, 7, 200},      // a repeat across the ring's end
  };
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.startAt);
    fillTo(copy.startAt);
    ASSERT_EQ(stream.size(), copy.startAt);
    decode(Bits().Match(static_cast<int>(copy.length), static_cast<int>(copy.distance)).End());
    // A byte-by-byte copy from distance bytes back.
    Bytes expected(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(copy.startAt));
    for (std::size_t k = 0; k < copy.length; ++k) expected.push_back(expected[expected.size() - copy.distance]);
    EXPECT_EQ(stream, expected);
  }
}

// Writes random streams the way the format defines them, keeping its own
// copy of the decoding state (counts, symbol order, prefix table, history),
// so that the decoder can be checked against what the stream must give:
// codes of every length from 4 bits up to far past what the decoder finds in
// one table step, rebuilt tables, several blocks per piece, matches into
// earlier pieces and overlapping ones.
class StreamWriter {
 public:
  explicit StreamWriter(std::uint32_t seed) : random_(seed), history_(BlockDecoder::kHistorySize, 0) {
    std::iota(order_.begin(), order_.end(), 0);
    // The initial order: 256-271, then 0, 32, 48, 255, the other bytes, 272, 273.
    std::vector<int> initial;
    for (int i = 256; i < 272; ++i) initial.push_back(i);
    for (int b : {0, 32, 48, 255}) initial.push_back(b);
    for (int b = 1; b < 255; ++b) {
      if (b != 32 && b != 48) initial.push_back(b);
    }
    initial.push_back(272);
    initial.push_back(273);
    std::copy(initial.begin(), initial.end(), order_.begin());
    SetWidths({2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5});
  }

  // One payload of one to three blocks that decodes to at most a full
  // decode buffer; its bytes go to `expected`.
  Bytes Piece(Bytes& expected) {
    Bytes payload;
    std::size_t room = BlockDecoder::kDecodeBufferSize;
    const int blocks = Pick(1, 3);
    for (int block = 0; block < blocks; ++block) {
      Bits bits;
      const int operations = Pick(0, 400);
      for (int i = 0; i < operations && room > 0; ++i) {
        const int what = Pick(0, 99);
        if (what < 2) {
          Rebuild(bits);
        } else if (what < 25 && room >= 4) {
          const int length = Pick(4, static_cast<int>(std::min<std::size_t>(room, 521)));
          // Near distances overlap the copy; far ones reach into earlier
          // pieces or into the zeros before the first byte.
          const int distance = Pick(0, 1) ? Pick(1, 40) : Pick(1, 65535);
          Match(bits, length, distance, expected);
          room -= static_cast<std::size_t>(length);
        } else {
          // Mostly a few bytes, so that some symbols grow frequent.
          const int byte = Pick(0, 3) ? Pick(0, 7) * 31 : Pick(0, 255);
          Emit(bits, byte);
          Output(static_cast<std::uint8_t>(byte), expected);
          --room;
        }
      }
      Emit(bits, BlockDecoder::kEndSymbol);
      const Bytes bytes = bits.bytes();
      payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    return payload;
  }

 private:
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void SetWidths(const std::array<int, 16>& widths) {
    std::uint64_t base = 0;
    for (int p = 0; p < 16; ++p) {
      prefixes_[p] = {widths[p], base};
      base += std::uint64_t{1} << widths[p];
    }
  }

  void Emit(Bits& bits, int symbol) {
    const auto rank = static_cast<std::uint64_t>(std::find(order_.begin(), order_.end(), symbol) - order_.begin());
    int p = 15;
    while (prefixes_[p].second > rank) --p;
    bits.Put(static_cast<std::uint64_t>(p), 4).Put(rank - prefixes_[p].second, prefixes_[p].first);
    ++counts_[symbol];
  }

  void Output(std::uint8_t byte, Bytes& expected) {
    history_.push_back(byte);
    expected.push_back(byte);
  }

  void Match(Bits& bits, int length, int distance, Bytes& expected) {
    const int code = length - 4;
    if (code < 8) {
      Emit(bits, 256 + code);
    } else {
      static constexpr std::array<int, 8> kBase = {8, 10, 14, 22, 38, 70, 134, 262};
      int i = 7;
      while (kBase[i] > code) --i;
      Emit(bits, 264 + i);
      bits.Put(static_cast<std::uint64_t>(code - kBase[i]), i + 1);
    }
    static constexpr std::array<int, 8> kDistanceBase = {0, 1, 2, 4, 8, 16, 32, 64};
    int d = 7;
    while (kDistanceBase[d] * 512 > distance) --d;
    bits.Put(static_cast<std::uint64_t>(d), 3).Put(static_cast<std::uint64_t>(distance - kDistanceBase[d] * 512), (d < 2 ? 0 : d - 1) + 9);
    for (int k = 0; k < length; ++k) Output(history_[history_.size() - static_cast<std::size_t>(distance)], expected);
  }

  // A rebuild with a random table that still reaches every rank: widths from
  // 0 bits up, the last ones often long.
  void Rebuild(Bits& bits) {
    Emit(bits, BlockDecoder::kRebuildSymbol);
    std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
      return counts_[a] != counts_[b] ? counts_[a] > counts_[b] : a > b;
    });
    for (std::int16_t& count : counts_) count = static_cast<std::int16_t>(count >> 1);
    std::array<int, 16> widths{};
    int width = Pick(0, 3);
    for (int p = 0; p < 16; ++p) {
      width += Pick(0, 3) == 0 ? Pick(0, 3) : 0;
      widths[p] = width;
    }
    std::uint64_t covered = 0;
    for (int p = 0; p < 15; ++p) covered += std::uint64_t{1} << widths[p];
    while (covered + (std::uint64_t{1} << widths[15]) < BlockDecoder::kSymbolCount) ++widths[15];
    int previous = 0;
    for (int w : widths) {
      bits.Put(0, w - previous).Put(1, 1);
      previous = w;
    }
    SetWidths(widths);
  }

  std::mt19937 random_;
  std::array<int, BlockDecoder::kSymbolCount> order_{};
  std::array<std::int16_t, BlockDecoder::kSymbolCount> counts_{};
  std::array<std::pair<int, std::uint64_t>, 16> prefixes_{};  // extra bits, base
  Bytes history_;  // 64 KiB of zeros, then everything written
};

TEST(BlockDecoderTest, DecodesRandomStreamsAsTheFormatDefines) {
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    StreamWriter writer(seed);
    std::vector<Bytes> payloads;
    Bytes expected;
    // Enough pieces for the history to wrap around the ring.
    while (expected.size() < 3 * BlockDecoder::kHistorySize / 2) payloads.push_back(writer.Piece(expected));
    const auto out = DecodeAll(payloads);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected);
  }
}

}  // namespace
}  // namespace install
