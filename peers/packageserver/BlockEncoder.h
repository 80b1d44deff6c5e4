#pragma once

// The package server's compressor: it writes exactly what the installer's
// BlockDecoder reads. LZ77 over the 64 KiB the client's decoder holds, an
// adaptive prefix code over 274 symbols ranked by how often they came up, and
// code rebuilds with a prefix table chosen for the data that follows. One
// encoder serves one file; its state follows the client's decoder from piece
// to piece. It is written apart from the decoder, from the same format, so
// that the round trip checks one against the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace packageserver {

// How hard an encoder works for a smaller output. Every effort writes the
// same format; they differ in how long the match search follows its chains
// and in how a rebuilt code's prefix table is chosen.
enum class EncoderEffort : std::uint8_t {
  Fast = 1,     // greedy matches on short chains; prefix tables from a cheap estimate
  Default = 2,  // lazy matches on bounded chains; prefix tables from a cheap estimate
  Best = 3,     // lazy matches on long chains; the cheapest prefix table of all, every piece
};

inline constexpr EncoderEffort kEfforts[] = {EncoderEffort::Fast, EncoderEffort::Default, EncoderEffort::Best};

// "fast", "default" or "best".
const char* EffortName(EncoderEffort effort);

// One piece of a file: the start of the input it covers and the payload that
// decodes to it (whole blocks, the last ending on the payload's last byte).
struct BlockPiece {
  std::size_t length = 0;             // input bytes covered, 1 to kMaxPieceOutput
  std::vector<std::uint8_t> payload;  // at most kMaxPieceBytes
  bool rebuilt = false;               // the piece starts with a code rebuild
};

class BlockEncoder {
 public:
  // The client decodes a piece into a buffer of this size.
  static constexpr std::size_t kMaxPieceOutput = 1568;
  // A data block carries at most 255 - 7 payload bytes; a piece may be split
  // over two ('S' then 'C').
  static constexpr std::size_t kMaxBlockPayload = 248;
  static constexpr std::size_t kMaxPieceBytes = 2 * kMaxBlockPayload;

  explicit BlockEncoder(EncoderEffort effort = EncoderEffort::Default);

  // Returns the encoder to the state of a fresh one, for the next file,
  // keeping its tables (about 700 KiB) instead of allocating them again.
  void Reset();
  // The same, working at effort from now on.
  void Reset(EncoderEffort effort);

  EncoderEffort effort() const { return effort_; }

  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // Compresses the longest start of input (at most kMaxPieceOutput bytes)
  // whose payload fits kMaxPieceBytes. input must not be empty. The encoder's
  // state stays as it was until Commit.
  BlockPiece Encode(std::span<const std::uint8_t> input);

  // Moves the state past the piece the last Encode returned, as the client's
  // decoder does when it decodes it. A piece that goes out as raw bytes is
  // not committed: the decoder never sees raw blocks, and the next Encode
  // starts from the same state with the bytes after it.
  void Commit();

 private:
  static constexpr int kSymbols = 274;

  // The adaptive code both sides keep: symbol counts, the ranking they give
  // and the prefix table, with the code of each rank derived from them.
  struct Model {
    std::array<std::int16_t, kSymbols> counts{};     // since the last halving, 16-bit wrapping
    std::array<std::uint16_t, kSymbols> order{};     // symbol at each rank
    std::array<std::uint16_t, kSymbols> rankOf{};    // rank of each symbol
    std::array<std::uint8_t, 16> widths{};           // extra bits of each prefix
    std::array<std::uint32_t, kSymbols> code{};      // prefix and extra bits of each rank
    std::array<std::uint8_t, kSymbols> codeBits{};   // their number
    std::uint64_t version = 0;                       // set by SetWidths: equal versions, equal codes

    void Count(int symbol) {
      counts[symbol] = static_cast<std::int16_t>(static_cast<std::uint16_t>(counts[symbol]) + 1);
    }
    // Ranks by counts (higher first, ties higher symbol first), then halves
    // them; the codes follow at the next SetWidths.
    void Reorder();
    void SetWidths(const std::array<std::uint8_t, 16>& newWidths);
    int Bits(int symbol) const { return codeBits[rankOf[symbol]]; }
  };

  // A literal or a match, with the fields written after its symbol.
  struct Token {
    std::uint16_t symbol;     // 0-271
    std::uint16_t length;     // bytes it stands for
    std::uint16_t distance;   // a match's distance; 0 for a literal
    std::uint8_t extraBits;   // bits written after the symbol: 0 for a literal, 12 to 26 for a match
    bool entered;             // its positions entered the hash chains (not a literal the search skipped)
    std::uint32_t extra;      // a match's length extra bits, distance code and distance low field, in that order
    int ExtraBits() const { return extraBits; }
  };

  // How a piece is coded: with the current code or after a rebuild.
  struct Plan {
    bool rebuild = false;
    std::array<std::uint8_t, 16> widths{};  // the rebuilt table
    std::size_t tokens = 0;                 // tokens in the piece
    std::size_t bits = 0;                   // payload bits, fill excluded
  };

  // Parses on from parsedEnd_ up to length bytes past position_, or until
  // the tokens cost well over what a piece holds.
  void Parse(std::size_t length);
  // Whether input starts with the bytes that followed the last encoded
  // piece in its input (as far as the window holds them).
  bool ContinuesLastPiece(std::span<const std::uint8_t> input) const;
  // Drops the tokens past the committed bytes and takes their positions out
  // of the hash chains.
  void Forget();
  // Enters position into the hash chains; false when fewer than 4 bytes
  // follow it.
  bool Insert(std::uint32_t position);
  // Longest match at position, just inserted (more than `better` bytes, at
  // most maxLength); length 0 when none.
  // repeat: a distance tried before the chain (the last match's), or 0.
  std::pair<std::uint32_t, std::uint32_t> FindMatch(std::uint32_t position, std::uint32_t maxLength,
                                                    std::uint32_t better, std::uint32_t repeat) const;
  // The distance of the last match parsed (or committed, when none is
  // parsed past the committed bytes); 0 when none.
  std::uint32_t LastDistance() const;
  void AddLiteral(std::uint32_t position, bool entered = true);
  void AddMatch(std::uint32_t length, std::uint32_t distance);

  Plan Choose(std::size_t tokenCount);
  // A prefix table for a rebuilt code, cheap to find and nearly as good as
  // BestWidths'; bits gets what the piece's symbols cost with it.
  std::array<std::uint8_t, 16> EstimatedWidths(const std::array<std::uint32_t, kSymbols>& rankFrequency,
                                               std::size_t& bits);
  // The cheapest prefix table of all for the piece (bits: what it costs).
  std::array<std::uint8_t, 16> BestWidths(const std::array<std::uint32_t, kSymbols>& rankFrequency,
                                          std::size_t& bits);
  std::size_t TokenBits(const Model& model, const Token& token) const {
    return static_cast<std::size_t>(model.Bits(token.symbol) + token.ExtraBits());
  }

  std::uint8_t At(std::uint32_t position) const { return window_[position - windowStart_]; }

  EncoderEffort effort_;
  // Three models in place, handed round by pointer: a model is 3 KiB, and
  // copies of whole models for every piece showed in the profile.
  std::array<Model, 3> models_;
  Model* model_ = nullptr;               // the code after the last committed piece
  Model* rebuilt_ = nullptr;             // model_ after a rebuild, before its table is chosen
  Model* pending_ = nullptr;             // the code after the last encoded piece (model_ once committed)
  std::size_t pendingLength_ = 0;        // input bytes of the last encoded piece

  std::vector<std::uint8_t> window_;     // decoded bytes from windowStart_, then the piece in work
  std::uint32_t windowStart_ = 0;        // decoder position of window_[0]
  std::uint32_t position_ = 0;           // bytes the client has decoded so far
  std::uint32_t available_ = 0;          // decoder position past the last byte in window_
  std::vector<std::uint32_t> head_;      // hash of 4 bytes -> latest position with it
  std::vector<std::uint32_t> previous_;  // position (low 16 bits) -> earlier position, same hash
  // The tokens parsed from position_ on: the piece in work, then those
  // parsed past it, which the next piece starts with when this one is
  // committed and the input goes on with the same bytes.
  std::vector<Token> tokens_;
  std::uint32_t parsedEnd_ = 0;          // decoder position past the last token
  std::size_t pieceTokens_ = 0;          // tokens of the last encoded piece
  std::uint32_t committedDistance_ = 0;  // the distance of the last match committed
  std::uint32_t misses_ = 0;             // positions without a match in a row up to parsedEnd_
  bool uncommitted_ = false;             // a piece was encoded and not committed
  bool weighRebuild_ = true;             // the piece in work weighs a rebuild
  bool rebuildLost_ = false;             // the last committed piece's weighed rebuild did not pay
  bool pendingRebuildLost_ = false;      // the same of the piece in work
  std::vector<std::uint32_t> dpBits_;    // scratch of BestWidths: the cost of each table state (best effort only)
};

}  // namespace packageserver
