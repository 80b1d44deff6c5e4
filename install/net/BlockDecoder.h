#pragma once

// The decoder of the package server's compressed data blocks: LZ77 over a
// 64 KiB history with an adaptive prefix code over 274 symbols whose code
// table the server re-sends inside the stream. One decoder holds the state of
// one file; history, symbol statistics and code table carry over from one
// compressed payload to the next.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace install {

class BlockDecoder {
 public:
  // The client's decode buffer: half the 1024-byte receive buffer, plus the
  // receive buffer, plus 32. A piece never decodes to more.
  static constexpr std::size_t kDecodeBufferSize = 1568;
  // Symbols 0-255 are literal bytes, 256-271 match lengths, 272 orders a code
  // rebuild, 273 ends a block.
  static constexpr int kSymbolCount = 274;
  static constexpr int kRebuildSymbol = 272;
  static constexpr int kEndSymbol = 273;
  static constexpr std::size_t kHistorySize = 65536;

  // A fresh decoder: zeroed history, zero counts, the initial symbol order and
  // prefix table.
  BlockDecoder();

  // Returns the decoder to the state of a fresh one, for the next file,
  // keeping its history buffer instead of allocating another.
  void Reset();

  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;

  // Decodes one block (up to and including its end symbol) from the start of
  // input, which begins on a byte boundary. On success output and input are
  // narrowed to what is left after the bytes produced and consumed (the last
  // byte of the block counts as consumed even where only some of its bits
  // were). Returns false when the input ends first, a rank of 274 or more
  // comes up, a match has distance 0, or the output would overflow; the
  // decoder must then be dropped.
  bool DecodeBlock(std::span<std::uint8_t>& output, std::span<const std::uint8_t>& input);

  // Decodes one compressed payload, made of whole blocks that end exactly at
  // its end, into output. Returns the number of decoded bytes, or nothing
  // when a block fails (an empty payload fails too).
  std::optional<std::size_t> DecodePiece(std::span<const std::uint8_t> payload,
                                         std::span<std::uint8_t, kDecodeBufferSize> output);

 private:
  // One entry of the prefix table: a 4-bit prefix stands for the ranks
  // base .. base + 2^extraBits - 1. After a hostile rebuild both may be
  // huge; base then saturates at UINT32_MAX.
  struct PrefixEntry {
    std::uint32_t extraBits;
    std::uint32_t base;
  };

  class BitReader;

  // The symbol decode table: indexed by the next kFastBits bits of the input,
  // each entry holds the symbol whose code those bits begin with and the
  // code's length, or 0 where the code is longer (or its rank out of range)
  // and the prefix table is read the long way.
  static constexpr int kFastBits = 11;
  static constexpr std::uint16_t kSlowEntry = 0;
  static constexpr int kEntryLengthShift = 9;  // below it: the symbol

  // Refills the decode table from the prefix table and the symbol order.
  void BuildFastTable();

  // Reads one symbol the long way: the 4-bit prefix, then its extra bits.
  // -1 when the input ends or the rank is out of range.
  int ReadSymbolSlowly(BitReader& bits);

  // Appends a block's decoded bytes to the history ring (only the last
  // 64 KiB of a longer block stay).
  void AppendToHistory(std::span<const std::uint8_t> bytes);

  // Reorders the symbols by their counts (highest first, equal counts higher
  // symbol first), halves the counts and reads the new prefix table.
  bool RebuildCode(BitReader& bits);

  // Sets the symbol order from the counts (before halving): highest count
  // first, equal counts higher symbol first.
  void SortSymbolsByCount();
  static constexpr int kCountingSortRange = 256;

  // Reads the extra bits of a prefix whose field is too wide to read at once
  // (only a hostile rebuild asks for that) and sets rank; false when the input
  // ends or the rank is out of range.
  bool ReadWideRank(BitReader& bits, const PrefixEntry& entry, std::uint64_t& rank);

  std::vector<std::uint8_t> history_;                 // the last 64 KiB decoded, as a ring
  std::uint32_t position_ = 0;                        // bytes ever decoded; ring index is its low 16 bits
  std::array<std::int16_t, kSymbolCount> counts_{};   // symbols decoded since the last halving (wraps as 16-bit)
  std::array<std::uint16_t, kSymbolCount> order_{};   // symbol at each rank, most frequent first
  std::array<PrefixEntry, 16> prefixes_{};            // 4-bit prefix -> range of ranks
  std::array<std::uint16_t, std::size_t{1} << kFastBits> fast_{};  // next bits -> symbol and code length
};

}  // namespace install
