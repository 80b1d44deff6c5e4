#include "install/net/BlockDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace install {

namespace {

constexpr std::uint32_t kRingMask = BlockDecoder::kHistorySize - 1;
constexpr std::uint32_t kSaturated = std::numeric_limits<std::uint32_t>::max();

// Extra bits and base of the initial prefix table; each base is the previous
// base plus 2 to the power of the previous entry's extra bits.
constexpr std::array<std::uint32_t, 16> kInitialExtraBits = {2, 3, 3, 4, 4, 4, 4, 4,
                                                             4, 4, 4, 4, 4, 5, 5, 5};

struct LengthCode {
  std::uint32_t extraBits;
  std::uint32_t base;
};
// Match length codes of symbols 264-271; 256-263 stand for 0-7 themselves.
constexpr std::array<LengthCode, 8> kLengthCodes = {
    {{1, 8}, {2, 10}, {3, 14}, {4, 22}, {5, 38}, {6, 70}, {7, 134}, {8, 262}}};
constexpr std::uint32_t kMinMatch = 4;

struct DistanceCode {
  std::uint32_t extraBits;  // read on top of the 9 low bits
  std::uint32_t base;       // in units of 512 bytes
};
constexpr std::array<DistanceCode, 8> kDistanceCodes = {
    {{0, 0}, {0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 32}, {6, 64}}};

// Bit fields wider than this are read in pieces (only after a hostile rebuild).
constexpr std::uint32_t kMaxDirectBits = 32;

// Keeps at most this much decoded output in the ring before moving it to the
// output, so that a single block may produce more than the ring holds.
constexpr std::uint32_t kFlushThreshold = BlockDecoder::kHistorySize / 2;

// Copies length bytes that lie distance bytes back in the history ring to
// position, the way a byte-by-byte copy would (an overlap repeats them).
void CopyMatch(std::uint8_t* ring, std::uint32_t position, std::uint32_t distance, std::uint32_t length) {
  const std::uint32_t to = position & kRingMask;
  const std::uint32_t from = (position - distance) & kRingMask;

  if (to + length > BlockDecoder::kHistorySize || from + length > BlockDecoder::kHistorySize) {
    // Either side wraps at the ring's end: rare, copied byte by byte.
    for (std::uint32_t k = 0; k < length; ++k) {
      ring[(to + k) & kRingMask] = ring[(from + k) & kRingMask];
    }
    return;
  }
  if (distance >= length) {
    // All source bytes are older than the copy; they may still share ring
    // space with it when the distance is close to the ring size.
    std::memmove(ring + to, ring + from, length);
    return;
  }
  // The copy overlaps its source (from = to - distance): it repeats the last
  // distance bytes. Each step copies everything repeated so far.
  if (distance == 1) {
    std::memset(ring + to, ring[from], length);
    return;
  }
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t step = std::min(distance + done, length - done);
    std::memcpy(ring + to + done, ring + from, step);
    done += step;
  }
}

}  // namespace

// Reads bit fields most significant bit first, byte after byte, from one
// block. Bytes are loaded eight at a time while that many are left; the
// buffer's bits below `count_` are those of the next bytes in the same places,
// so loading them again is harmless.
class BlockDecoder::BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> input)
      : begin_(input.data()), next_(input.data()), end_(input.data() + input.size()) {}

  // Makes at least n (at most 56) bits available; false when the input ends
  // first.
  bool Ensure(std::uint32_t n) {
    if (count_ >= n) return true;
    Refill();
    return count_ >= n;
  }

  // Takes n (1 to 32) bits made available by Ensure.
  std::uint32_t Take(std::uint32_t n) {
    const auto value = static_cast<std::uint32_t>(buffer_ >> (64 - n));
    buffer_ <<= n;
    count_ -= n;
    return value;
  }

  // Bytes read so far, the partly read last byte included.
  std::size_t Consumed() const {
    return static_cast<std::size_t>(next_ - begin_) - count_ / 8;
  }

 private:
  void Refill() {
    if (end_ - next_ >= 8) {
      std::uint64_t word;
      std::memcpy(&word, next_, sizeof word);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      buffer_ |= word >> count_;
      next_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56 && next_ < end_) {
      buffer_ |= static_cast<std::uint64_t>(*next_++) << (56 - count_);
      count_ += 8;
    }
  }

  const std::uint8_t* begin_;   // the block's first byte
  const std::uint8_t* next_;    // the next byte to load
  const std::uint8_t* end_;     // one past the input
  std::uint64_t buffer_ = 0;    // unread bits, left-aligned
  std::uint32_t count_ = 0;     // number of unread bits in buffer_
};

BlockDecoder::BlockDecoder() : history_(kHistorySize, 0) { Reset(); }

void BlockDecoder::Reset() {
  std::memset(history_.data(), 0, history_.size());
  position_ = 0;
  counts_.fill(0);
  for (int i = 0; i < 16; ++i) order_[i] = static_cast<std::uint16_t>(256 + i);
  int rank = 16;
  for (int symbol : {0, 32, 48, 255}) order_[rank++] = static_cast<std::uint16_t>(symbol);
  for (int symbol = 1; symbol <= 254; ++symbol) {
    if (symbol != 32 && symbol != 48) order_[rank++] = static_cast<std::uint16_t>(symbol);
  }
  order_[rank++] = kRebuildSymbol;
  order_[rank++] = kEndSymbol;

  std::uint32_t base = 0;
  for (int i = 0; i < 16; ++i) {
    prefixes_[i] = {kInitialExtraBits[i], base};
    base += 1u << kInitialExtraBits[i];
  }
}

bool BlockDecoder::DecodeBlock(std::span<std::uint8_t>& output,
                               std::span<const std::uint8_t>& input) {
  // The hot state lives in locals: the ring is written through byte pointers,
  // which would otherwise make the compiler reload members after each write.
  BitReader bits(input);
  std::uint8_t* const ring = history_.data();
  const std::uint32_t start = position_;
  std::uint32_t position = start;
  std::uint32_t flushed = start;  // output before this position is already in `output`
  std::size_t room = output.size();

  // Moves the bytes decoded since `flushed` from the ring to the output.
  const auto flush = [&] {
    const std::uint32_t length = position - flushed;
    if (length == 0) return;
    std::uint8_t* to = output.data() + (flushed - start);
    const std::uint32_t from = flushed & kRingMask;
    const std::uint32_t first = std::min<std::uint32_t>(length, kHistorySize - from);
    std::memcpy(to, ring + from, first);
    std::memcpy(to + first, ring, length - first);
    flushed = position;
  };

  for (;;) {
    if (position - flushed >= kFlushThreshold) flush();

    if (!bits.Ensure(4)) return false;
    const PrefixEntry entry = prefixes_[bits.Take(4)];
    std::uint64_t rank = entry.base;
    if (entry.extraBits > kMaxDirectBits) {
      BitReader reader = bits;
      if (!ReadWideRank(reader, entry, rank)) return false;
      bits = reader;
    } else if (entry.extraBits > 0) {
      if (!bits.Ensure(entry.extraBits)) return false;
      rank += bits.Take(entry.extraBits);
    }
    if (rank >= kSymbolCount) return false;

    const std::uint32_t symbol = order_[rank];
    counts_[symbol] = static_cast<std::int16_t>(static_cast<std::uint16_t>(counts_[symbol]) + 1);

    if (symbol < 256) {
      if (room == 0) return false;
      --room;
      ring[position++ & kRingMask] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    if (symbol == kEndSymbol) {
      flush();
      position_ = position;
      output = output.subspan(position - start);
      input = input.subspan(bits.Consumed());
      return true;
    }
    if (symbol == kRebuildSymbol) {
      // A copy keeps `bits` itself out of memory in the loop above.
      BitReader reader = bits;
      if (!RebuildCode(reader)) return false;
      bits = reader;
      continue;
    }

    // A match: its length, then where it starts in the history.
    std::uint32_t lengthCode = symbol - 256;
    if (lengthCode >= 8) {
      const LengthCode& code = kLengthCodes[lengthCode - 8];
      if (!bits.Ensure(code.extraBits)) return false;
      lengthCode = code.base + bits.Take(code.extraBits);
    }
    const std::uint32_t length = lengthCode + kMinMatch;

    if (!bits.Ensure(3)) return false;
    const DistanceCode& code = kDistanceCodes[bits.Take(3)];
    if (!bits.Ensure(code.extraBits + 9)) return false;
    const std::uint32_t distance = code.base * 512 + bits.Take(code.extraBits + 9);
    // Distance 0 would copy the byte about to be written: no such stream is
    // ever produced, so it is taken as corrupt.
    if (distance == 0) return false;
    if (room < length) return false;
    room -= length;
    CopyMatch(ring, position, distance, length);
    position += length;
  }
}

std::optional<std::size_t> BlockDecoder::DecodePiece(
    std::span<const std::uint8_t> payload, std::span<std::uint8_t, kDecodeBufferSize> output) {
  std::span<std::uint8_t> space = output;
  do {
    if (!DecodeBlock(space, payload)) return std::nullopt;
  } while (!payload.empty());
  return kDecodeBufferSize - space.size();
}

bool BlockDecoder::ReadWideRank(BitReader& bits, const PrefixEntry& entry, std::uint64_t& rank) {
  // Whatever follows, a base out of range gives a rank out of range.
  if (entry.base >= static_cast<std::uint32_t>(kSymbolCount)) return false;
  std::uint64_t value = 0;
  for (std::uint32_t left = entry.extraBits; left > 0;) {
    const std::uint32_t piece = std::min<std::uint32_t>(left, 8);
    if (!bits.Ensure(piece)) return false;
    value = (value << piece) | bits.Take(piece);
    // More bits only make the value larger.
    if (entry.base + value >= static_cast<std::uint64_t>(kSymbolCount)) return false;
    left -= piece;
  }
  rank = entry.base + value;
  return true;
}

bool BlockDecoder::RebuildCode(BitReader& bits) {
  // Order by count, highest first, equal counts higher symbol first: a
  // stable radix sort of the symbols, taken from the highest down, on the
  // count turned into an ascending 16-bit key, low byte then high byte. A
  // pass whose byte is the same for every symbol changes nothing and is
  // skipped (after halving, counts rarely pass 255).
  std::array<std::uint16_t, kSymbolCount> sorted;
  std::array<std::uint16_t, kSymbolCount> scratch;
  for (int i = 0; i < kSymbolCount; ++i) sorted[i] = static_cast<std::uint16_t>(kSymbolCount - 1 - i);
  const auto key = [this](std::uint16_t symbol) { return static_cast<std::uint32_t>(32767 - counts_[symbol]); };
  for (const int shift : {0, 8}) {
    std::array<std::uint16_t, 257> next{};  // per byte value, where its symbols go
    for (const std::uint16_t symbol : sorted) ++next[((key(symbol) >> shift) & 0xFF) + 1];
    if (std::find(next.begin(), next.end(), kSymbolCount) != next.end()) continue;
    for (int value = 1; value < 257; ++value) next[value] += next[value - 1];
    for (const std::uint16_t symbol : sorted) scratch[next[(key(symbol) >> shift) & 0xFF]++] = symbol;
    sorted = scratch;
  }
  order_ = sorted;
  for (std::int16_t& count : counts_) count = static_cast<std::int16_t>(count >> 1);

  // The new table: per entry a unary number (0 bits up to a 1 bit) that adds
  // to the previous entry's extra bits. Hostile widths saturate.
  std::uint32_t extraBits = 0;
  std::uint64_t base = 0;
  for (PrefixEntry& entry : prefixes_) {
    for (;;) {
      if (!bits.Ensure(1)) return false;
      if (bits.Take(1) == 1) break;
      if (extraBits < kSaturated) ++extraBits;
    }
    entry = {extraBits, static_cast<std::uint32_t>(base)};
    base = extraBits >= 32 ? kSaturated : std::min<std::uint64_t>(base + (std::uint64_t{1} << extraBits), kSaturated);
  }
  return true;
}

}  // namespace install
