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
// Codes up to 4 + this many bits longer than the table's are still read in
// one step when the buffer holds them; wider ones only come from a hostile
// rebuild.
constexpr std::uint32_t kMaxTableWidth = 16;

// Moves n bytes (n fixed at compile time) through a register: every source
// byte is read before any is written, so the two ranges may overlap.
template <std::size_t n>
void MoveFixed(std::uint8_t* to, const std::uint8_t* from) {
  std::uint8_t chunk[n];
  std::memcpy(chunk, from, n);
  std::memcpy(to, chunk, n);
}

// Moves 4 to 32 bytes as two fixed-size moves of the first and the last
// bytes, both loaded before either is stored.
void MoveShort(std::uint8_t* to, const std::uint8_t* from, std::uint32_t length) {
  const auto two = [&]<std::size_t n>() {
    std::uint8_t head[n];
    std::uint8_t tail[n];
    std::memcpy(head, from, n);
    std::memcpy(tail, from + length - n, n);
    std::memcpy(to, head, n);
    std::memcpy(to + length - n, tail, n);
  };
  if (length >= 16) {
    two.template operator()<16>();
  } else if (length >= 8) {
    two.template operator()<8>();
  } else {
    two.template operator()<4>();
  }
}

// Copies length bytes from another buffer (the history ring) to out.
void CopyFrom(std::uint8_t* out, const std::uint8_t* from, std::uint32_t length) {
  if (length <= 32) {
    MoveShort(out, from, length);
  } else {
    std::memcpy(out, from, length);
  }
}

// Copies the length bytes that lie distance bytes back to out, the way a
// byte-by-byte copy would: where length exceeds distance the last distance
// bytes repeat. Nothing past out + length is touched: it may lie outside the
// output.
void CopyWithin(std::uint8_t* out, std::uint32_t distance, std::uint32_t length) {
  const std::uint8_t* const from = out - distance;
  if (distance >= length) {
    CopyFrom(out, from, length);
    return;
  }
  if (distance == 1) {
    std::memset(out, *from, length);
    return;
  }
  if (distance >= 8) {
    // Eight bytes at a time: each step reads only bytes already final. The
    // last step ends exactly at the copy's end, rewriting some bytes of the
    // step before with the same values.
    std::uint32_t done = 0;
    for (; done + 8 <= length; done += 8) MoveFixed<8>(out + done, from + done);
    if (done < length) MoveFixed<8>(out + length - 8, from + length - 8);
    return;
  }
  // Each step copies everything repeated so far.
  for (std::uint32_t done = 0; done < length;) {
    const std::uint32_t step = std::min(distance + done, length - done);
    std::memcpy(out + done, from, step);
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

  // Loads more bits when fewer than 32 are buffered, as far as the input
  // goes; the decode loop then reads a symbol's code without a check.
  void Top() {
    if (count_ < 32) Refill();
  }

  // The next n (1 to 32) bits without taking them; bits past the input's
  // end read as 0 (or as whatever follows), so only the first count() of
  // them are sure.
  std::uint32_t Peek(std::uint32_t n) const { return static_cast<std::uint32_t>(buffer_ >> (64 - n)); }

  std::uint32_t count() const { return count_; }

  // Drops n (0 to 63, at most count()) bits.
  void Skip(std::uint32_t n) {
    buffer_ <<= n;
    count_ -= n;
  }

  // Zero bits before the next 1 bit among those buffered (count() when
  // all are 0).
  std::uint32_t LeadingZeros() const {
    const auto zeros = static_cast<std::uint32_t>(std::countl_zero(buffer_));
    return std::min(zeros, count_);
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
  BuildFastTable();
}

void BlockDecoder::BuildFastTable() {
  constexpr std::uint32_t kIndexBits = kFastBits - 4;  // after the prefix
  for (std::uint32_t prefix = 0; prefix < 16; ++prefix) {
    std::uint16_t* const row = fast_.data() + (prefix << kIndexBits);
    const PrefixEntry& entry = prefixes_[prefix];
    if (entry.extraBits > kIndexBits) {
      std::fill_n(row, std::size_t{1} << kIndexBits, kSlowEntry);
      continue;
    }
    // Each rank's code fills the entries of every continuation of its bits;
    // ranks past the last symbol take the long way, which fails them.
    const std::uint32_t values = 1u << entry.extraBits;
    const std::uint32_t valid =
        entry.base >= kSymbolCount ? 0 : std::min<std::uint32_t>(values, kSymbolCount - entry.base);
    const std::uint32_t span = 1u << (kIndexBits - entry.extraBits);
    const auto length = static_cast<std::uint16_t>((4 + entry.extraBits) << kEntryLengthShift);
    const std::uint16_t* const symbols = order_.data() + std::min<std::uint32_t>(entry.base, kSymbolCount);
    if (span == 1) {
      for (std::uint32_t value = 0; value < valid; ++value) row[value] = static_cast<std::uint16_t>(symbols[value] | length);
    } else {
      for (std::uint32_t value = 0; value < valid; ++value) {
        std::fill_n(row + value * span, span, static_cast<std::uint16_t>(symbols[value] | length));
      }
    }
    std::fill_n(row + valid * span, (values - valid) * span, kSlowEntry);
  }
}

bool BlockDecoder::DecodeBlock(std::span<std::uint8_t>& output,
                               std::span<const std::uint8_t>& input) {
  // The block is decoded straight into the output; matches that reach back
  // before it read the history ring, which takes the block's bytes once it
  // ends. The hot state lives in locals: the output is written through byte
  // pointers, which would otherwise make the compiler reload members after
  // each write.
  BitReader bits(input);
  const std::uint8_t* const ring = history_.data();
  const std::uint32_t start = position_;  // history position of the block's first byte
  std::uint8_t* const first = output.data();
  std::uint8_t* out = first;
  std::uint8_t* const limit = first + output.size();
  const std::uint16_t* const fast = fast_.data();
  std::int16_t* const counts = counts_.data();

  for (;;) {
    // Most codes are found whole in the table; the rest, and codes that run
    // past the input's end, take the long way, which also reports failures.
    bits.Top();
    const std::uint32_t entry = fast[bits.Peek(kFastBits)];
    const std::uint32_t codeLength = entry >> kEntryLengthShift;
    std::uint32_t symbol = entry & ((1u << kEntryLengthShift) - 1);
    if (codeLength - 1 < bits.count()) {  // 1 <= codeLength <= count
      bits.Skip(codeLength);
    } else if (const PrefixEntry& prefix = prefixes_[bits.Peek(4)];
               prefix.extraBits <= kMaxTableWidth && 4 + prefix.extraBits <= bits.count() &&
               prefix.base + (bits.Peek(4 + prefix.extraBits) & ((1u << prefix.extraBits) - 1)) < kSymbolCount) {
      // A code longer than the table's bits, whole in the buffer.
      symbol = order_[prefix.base + (bits.Peek(4 + prefix.extraBits) & ((1u << prefix.extraBits) - 1))];
      bits.Skip(4 + prefix.extraBits);
    } else {
      // A copy keeps `bits` itself out of memory in the loop.
      BitReader reader = bits;
      const int slow = ReadSymbolSlowly(reader);
      if (slow < 0) return false;
      symbol = static_cast<std::uint32_t>(slow);
      bits = reader;
    }
    counts[symbol] = static_cast<std::int16_t>(static_cast<std::uint16_t>(counts[symbol]) + 1);

    if (symbol < 256) {
      if (out == limit) return false;
      *out++ = static_cast<std::uint8_t>(symbol);
      continue;
    }

    if (symbol < kRebuildSymbol) {
      // A match: its length, then where it starts.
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
      if (static_cast<std::size_t>(limit - out) < length) return false;

      const auto produced = static_cast<std::size_t>(out - first);
      if (distance <= produced) {
        CopyWithin(out, distance, length);
      } else {
        // The match begins in the history from before this block.
        const std::uint32_t from = (start + static_cast<std::uint32_t>(produced) - distance) & kRingMask;
        const std::size_t older = distance - produced;  // of its bytes, those in the ring
        if (length <= older && from + length <= kHistorySize) {
          CopyFrom(out, ring + from, length);
        } else {
          for (std::size_t k = 0; k < length; ++k) {
            out[k] = k < older ? ring[(from + k) & kRingMask] : first[k - older];
          }
        }
      }
      out += length;
      continue;
    }

    if (symbol == kEndSymbol) {
      AppendToHistory(std::span<const std::uint8_t>(first, out));
      output = output.subspan(static_cast<std::size_t>(out - first));
      input = input.subspan(bits.Consumed());
      return true;
    }

    // The rebuild symbol.
    BitReader reader = bits;
    if (!RebuildCode(reader)) return false;
    bits = reader;
  }
}

void BlockDecoder::AppendToHistory(std::span<const std::uint8_t> bytes) {
  position_ += static_cast<std::uint32_t>(bytes.size());
  if (bytes.size() > kHistorySize) bytes = bytes.last(kHistorySize);
  const std::uint32_t at = (position_ - static_cast<std::uint32_t>(bytes.size())) & kRingMask;
  const std::size_t head = std::min<std::size_t>(bytes.size(), kHistorySize - at);
  std::memcpy(history_.data() + at, bytes.data(), head);
  std::memcpy(history_.data(), bytes.data() + head, bytes.size() - head);
}

std::optional<std::size_t> BlockDecoder::DecodePiece(
    std::span<const std::uint8_t> payload, std::span<std::uint8_t, kDecodeBufferSize> output) {
  std::span<std::uint8_t> space = output;
  do {
    if (!DecodeBlock(space, payload)) return std::nullopt;
  } while (!payload.empty());
  return kDecodeBufferSize - space.size();
}

int BlockDecoder::ReadSymbolSlowly(BitReader& bits) {
  if (!bits.Ensure(4)) return -1;
  const PrefixEntry entry = prefixes_[bits.Take(4)];
  std::uint64_t rank = entry.base;
  if (entry.extraBits > kMaxDirectBits) {
    if (!ReadWideRank(bits, entry, rank)) return -1;
  } else if (entry.extraBits > 0) {
    if (!bits.Ensure(entry.extraBits)) return -1;
    rank += bits.Take(entry.extraBits);
  }
  if (rank >= kSymbolCount) return -1;
  return order_[rank];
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
  SortSymbolsByCount();
  for (std::int16_t& count : counts_) count = static_cast<std::int16_t>(count >> 1);

  // The new table: per entry a unary number (0 bits up to a 1 bit) that adds
  // to the previous entry's extra bits. Hostile widths saturate.
  std::uint64_t extraBits = 0;
  std::uint64_t base = 0;
  std::array<PrefixEntry, 16> prefixes;
  for (PrefixEntry& entry : prefixes) {
    for (;;) {
      if (!bits.Ensure(1)) return false;
      // Zeros up to the first 1 among the buffered bits; when all are 0 they
      // are taken and more loaded.
      const std::uint32_t zeros = bits.LeadingZeros();
      if (zeros < bits.count()) {
        bits.Skip(zeros);
        bits.Skip(1);
        extraBits = std::min<std::uint64_t>(extraBits + zeros, kSaturated);
        break;
      }
      const std::uint32_t taken = std::min<std::uint32_t>(zeros, 63);
      bits.Skip(taken);
      extraBits = std::min<std::uint64_t>(extraBits + taken, kSaturated);
    }
    entry = {static_cast<std::uint32_t>(extraBits), static_cast<std::uint32_t>(base)};
    base = extraBits >= 32 ? kSaturated : std::min<std::uint64_t>(base + (std::uint64_t{1} << extraBits), kSaturated);
  }
  prefixes_ = prefixes;
  BuildFastTable();
  return true;
}

void BlockDecoder::SortSymbolsByCount() {
  // Order by count, highest first, equal counts higher symbol first: a
  // stable counting sort of the symbols, taken from the highest down. Counts
  // are halved at every rebuild, so they rarely spread over more than a few
  // hundred values; a wider spread takes a radix sort on the count turned
  // into an ascending 16-bit key, low byte then high byte.
  //
  // Most symbols share a few small counts, and a single tally per count
  // would make each increment wait for the one before. The symbols are
  // therefore split into kLanes runs, highest symbols first, each with its
  // own tallies and cursors, and the runs are worked on side by side.
  // Plain reductions, which the compiler turns into vector code.
  std::int16_t lowest = counts_[0];
  std::int16_t highest = counts_[0];
  for (const std::int16_t count : counts_) {
    lowest = std::min(lowest, count);
    highest = std::max(highest, count);
  }
  const std::int32_t spread = highest - lowest;  // keys are 0 (the highest count) to spread
  if (spread < kCountingSortRange) {
    constexpr int kLanes = 2;
    constexpr int kRun = kSymbolCount / kLanes;
    static_assert(kRun * kLanes == kSymbolCount);
    std::array<std::array<std::uint16_t, kCountingSortRange>, kLanes> at{};
    const auto key = [&](int lane, int i) {
      return highest - counts_[kSymbolCount - 1 - (lane * kRun + i)];  // i-th symbol of the lane, from the top
    };
    for (int i = 0; i < kRun; ++i) {
      for (int lane = 0; lane < kLanes; ++lane) ++at[lane][key(lane, i)];
    }
    // Where each lane's symbols of each key begin: after every smaller key,
    // and after the earlier (higher) lanes' symbols of the same key.
    std::uint16_t before = 0;
    for (std::int32_t k = 0; k <= spread; ++k) {
      for (int lane = 0; lane < kLanes; ++lane) {
        const std::uint16_t tally = at[lane][k];
        at[lane][k] = before;
        before = static_cast<std::uint16_t>(before + tally);
      }
    }
    for (int i = 0; i < kRun; ++i) {
      for (int lane = 0; lane < kLanes; ++lane) {
        order_[at[lane][key(lane, i)]++] = static_cast<std::uint16_t>(kSymbolCount - 1 - (lane * kRun + i));
      }
    }
    return;
  }

  std::array<std::uint16_t, kSymbolCount> sorted;
  std::array<std::uint16_t, kSymbolCount> scratch;
  for (int i = 0; i < kSymbolCount; ++i) sorted[i] = static_cast<std::uint16_t>(kSymbolCount - 1 - i);
  const auto key = [this](std::uint16_t symbol) { return static_cast<std::uint32_t>(32767 - counts_[symbol]); };
  for (const int shift : {0, 8}) {
    std::array<std::uint16_t, 257> next{};  // per byte value, where its symbols go
    for (const std::uint16_t symbol : sorted) ++next[((key(symbol) >> shift) & 0xFF) + 1];
    for (int value = 1; value < 257; ++value) next[value] += next[value - 1];
    for (const std::uint16_t symbol : sorted) scratch[next[(key(symbol) >> shift) & 0xFF]++] = symbol;
    sorted = scratch;
  }
  order_ = sorted;
}

}  // namespace install
