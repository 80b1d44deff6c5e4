#include "peers/packageserver/BlockEncoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cassert>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <tuple>

namespace packageserver {

namespace {

constexpr int kRebuildSymbol = 272;
constexpr int kEndSymbol = 273;

constexpr std::array<std::uint8_t, 16> kInitialWidths = {2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5};

// Match lengths 4 to 521: symbols 256-263 stand for lengths 4-11, symbols
// 264-271 for a base plus their extra bits.
constexpr std::uint32_t kMinMatch = 4;
constexpr std::uint32_t kMaxMatch = 521;
constexpr std::array<std::uint16_t, 8> kLengthBase = {8, 10, 14, 22, 38, 70, 134, 262};

// Distances: a 3-bit code with a base in units of 512 bytes and a low field of
// 9 bits plus the code's extra bits.
constexpr std::array<std::uint16_t, 8> kDistanceBase = {0, 1, 2, 4, 8, 16, 32, 64};
constexpr std::array<std::uint8_t, 8> kDistanceExtra = {0, 0, 1, 2, 3, 4, 5, 6};
constexpr std::uint32_t kMaxDistance = 65535;

// How each effort searches. The best effort is tuned like zlib's level 6:
// chains of 128, fewer once a good match is in hand, no search after a long
// one. The others follow shorter chains, the fast one without looking a byte
// ahead; they try the last match's distance before the chain, so data
// repeated from far back is found behind many nearer candidates. Each link
// waits on memory, so the default's 8 links are most of its time. A 4-byte
// match is taken only when near: a far one costs more bits than the
// literals it replaces.
struct SearchSettings {
  int maxChain;               // chain links followed at most
  std::uint32_t goodLength;   // with a match this long in hand, a quarter of the chain
  std::uint32_t niceLength;   // a match this long ends the search
  std::uint32_t lazyLimit;    // a match this long is taken without looking a byte ahead
  bool lazy;                  // look a byte ahead for a longer match
  bool searchTables;          // choose prefix tables by the exhaustive search
};

constexpr SearchSettings SettingsOf(EncoderEffort effort) {
  switch (effort) {
    case EncoderEffort::Fast: return {4, 4, 32, 0, false, false};
    case EncoderEffort::Default: return {8, 8, 32, 16, true, false};
    case EncoderEffort::Best: break;
  }
  return {128, 8, 128, 16, true, true};
}

constexpr std::uint32_t kTooFar = 4096;
// Tokens parsed at most, in bits of the current code, over what a piece
// holds, in quarters: a rebuilt code may fit a few more, and those parsed
// past the piece start the next one.
constexpr std::size_t kParseMarginQuarters = 5;
// Positions without a match before the search starts skipping, and the most
// it skips at once.
constexpr std::uint32_t kSkipAfter = 32;
constexpr std::uint32_t kMaxSkip = 8;
// Rounds of moving single prefix widths by one in an estimated table.
constexpr int kWidthPasses = 2;

constexpr int kHashBits = 16;
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kHistoryMask = 0xFFFF;
// The window holds the client's 64 KiB history twice over, plus a piece.
constexpr std::size_t kWindowSize = 2 * 65536 + BlockEncoder::kMaxPieceOutput + 8;

// Prefix widths above this never pay: 2^9 covers every rank.
constexpr int kMaxWidth = 9;
constexpr int kRanks = 274;

std::uint32_t Load32(const std::uint8_t* bytes) {
  std::uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  return word;
}

std::uint32_t Hash(const std::uint8_t* bytes) { return (Load32(bytes) * 2654435761u) >> (32 - kHashBits); }

// Number of equal bytes at the start of a and b, at most limit: eight at a
// time, then byte by byte.
std::uint32_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t limit) {
  std::uint32_t length = 0;
  while (length + 8 <= limit) {
    std::uint64_t wordA = 0;
    std::uint64_t wordB = 0;
    std::memcpy(&wordA, a + length, 8);
    std::memcpy(&wordB, b + length, 8);
    const std::uint64_t differ = wordA ^ wordB;
    if (differ != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return length + static_cast<std::uint32_t>(std::countr_zero(differ)) / 8;
      } else {
        return length + static_cast<std::uint32_t>(std::countl_zero(differ)) / 8;
      }
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// Writes bit fields of up to 25 bits, most significant bit first, into a
// buffer as large as a piece may be (and a little slack).
class BitWriter {
 public:
  void Put(std::uint32_t value, int count) {
    buffer_ = (buffer_ << count) | value;
    count_ += count;
    if (count_ >= 32) {
      count_ -= 32;
      const std::uint32_t word = static_cast<std::uint32_t>(buffer_ >> count_);
      bytes_[size_] = static_cast<std::uint8_t>(word >> 24);
      bytes_[size_ + 1] = static_cast<std::uint8_t>(word >> 16);
      bytes_[size_ + 2] = static_cast<std::uint8_t>(word >> 8);
      bytes_[size_ + 3] = static_cast<std::uint8_t>(word);
      size_ += 4;
    }
  }
  // The bytes, the last one filled with 0 bits.
  std::vector<std::uint8_t> Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      bytes_[size_++] = static_cast<std::uint8_t>(buffer_ >> count_);
    }
    if (count_ > 0) bytes_[size_++] = static_cast<std::uint8_t>(buffer_ << (8 - count_));
    return {bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size_)};
  }

 private:
  std::array<std::uint8_t, BlockEncoder::kMaxPieceBytes + 8> bytes_;
  std::size_t size_ = 0;
  std::uint64_t buffer_ = 0;  // the low count_ bits are not written yet
  int count_ = 0;
};

}  // namespace

void BlockEncoder::Model::Reorder() {
  // Highest count first, ties to the higher symbol: a stable counting sort
  // on the count (made unsigned, order kept) of the symbols taken from the
  // highest down. Counts are halved at every rebuild, so their spread is
  // mostly small and one pass over it does; a wide one takes a radix sort
  // of two passes. No comparisons: this runs for every piece.
  std::array<std::uint16_t, kSymbols> key;
  std::uint16_t lowest = 0xFFFF;
  std::uint16_t highest = 0;
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    key[symbol] = static_cast<std::uint16_t>(~(static_cast<std::uint16_t>(counts[symbol]) ^ 0x8000u));
    lowest = std::min(lowest, key[symbol]);
    highest = std::max(highest, key[symbol]);
  }
  std::array<std::uint16_t, kSymbols> from;
  for (int i = 0; i < kSymbols; ++i) from[i] = static_cast<std::uint16_t>(kSymbols - 1 - i);
  constexpr int kBuckets = 1024;
  const int spread = highest - lowest;
  if (spread < kBuckets) {
    std::array<std::uint16_t, kBuckets + 1> start;
    std::fill_n(start.begin(), spread + 2, std::uint16_t{0});
    for (int symbol = 0; symbol < kSymbols; ++symbol) ++start[key[symbol] - lowest + 1u];
    for (int bucket = 0; bucket <= spread; ++bucket) start[bucket + 1] += start[bucket];
    for (const std::uint16_t symbol : from) order[start[key[symbol] - lowest]++] = symbol;
  } else {
    for (const int shift : {0, 8}) {
      std::array<std::uint16_t, 257> start{};
      for (const std::uint16_t symbol : from) ++start[((key[symbol] >> shift) & 0xFF) + 1u];
      for (int bucket = 0; bucket < 256; ++bucket) start[bucket + 1] += start[bucket];
      std::array<std::uint16_t, kSymbols>& to = shift == 0 ? order : from;
      const std::array<std::uint16_t, kSymbols> source = shift == 0 ? from : order;
      for (const std::uint16_t symbol : source) to[start[(key[symbol] >> shift) & 0xFF]++] = symbol;
    }
    order = from;
  }
  for (int rank = 0; rank < kSymbols; ++rank) rankOf[order[rank]] = static_cast<std::uint16_t>(rank);
  version = 0;  // no codes until SetWidths
  for (std::int16_t& count : counts) count = static_cast<std::int16_t>(count >> 1);
}

void BlockEncoder::Model::SetWidths(const std::array<std::uint8_t, 16>& newWidths) {
  static std::atomic<std::uint64_t> versions{0};
  version = ++versions;
  widths = newWidths;
  int rank = 0;
  for (std::uint32_t prefix = 0; prefix < 16 && rank < kSymbols; ++prefix) {
    for (std::uint32_t low = 0; low < (1u << widths[prefix]) && rank < kSymbols; ++low, ++rank) {
      code[rank] = (prefix << widths[prefix]) | low;
      codeBits[rank] = static_cast<std::uint8_t>(4 + widths[prefix]);
    }
  }
  assert(rank == kSymbols && "every table this encoder uses codes every rank");
}

const char* EffortName(EncoderEffort effort) {
  switch (effort) {
    case EncoderEffort::Fast: return "fast";
    case EncoderEffort::Default: return "default";
    case EncoderEffort::Best: return "best";
  }
  return "?";
}

BlockEncoder::BlockEncoder(EncoderEffort effort)
    : effort_(effort),
      window_(kWindowSize),
      head_(std::size_t{1} << kHashBits),
      previous_(65536),
      dpBits_(SettingsOf(effort).searchTables ? 17 * (kRanks + 1) * (kMaxWidth + 1) : 0) {
  Reset();
}

void BlockEncoder::Reset(EncoderEffort effort) {
  effort_ = effort;
  if (SettingsOf(effort).searchTables) dpBits_.resize(17 * (kRanks + 1) * (kMaxWidth + 1));
  Reset();
}

void BlockEncoder::Reset() {
  // Cleared with memset: the tables are large and cleared for every file.
  static_assert(kNone == 0xFFFFFFFF, "an empty hash entry is all one bits");
  std::memset(window_.data(), 0, window_.size());
  std::memset(head_.data(), 0xFF, head_.size() * sizeof head_[0]);
  std::memset(previous_.data(), 0xFF, previous_.size() * sizeof previous_[0]);
  if (!dpBits_.empty()) std::memset(dpBits_.data(), 0, dpBits_.size() * sizeof dpBits_[0]);
  windowStart_ = position_ = available_ = parsedEnd_ = 0;
  misses_ = 0;
  committedDistance_ = 0;
  pendingLength_ = 0;
  pieceTokens_ = 0;
  uncommitted_ = false;
  rebuildLost_ = pendingRebuildLost_ = false;
  tokens_.clear();
  model_ = &models_[0];
  pending_ = &models_[1];
  rebuilt_ = &models_[2];
  *model_ = Model{};
  int rank = 0;
  for (int symbol = 256; symbol < 272; ++symbol) model_->order[rank++] = static_cast<std::uint16_t>(symbol);
  for (int symbol : {0, 32, 48, 255}) model_->order[rank++] = static_cast<std::uint16_t>(symbol);
  for (int symbol = 1; symbol < 255; ++symbol) {
    if (symbol != 32 && symbol != 48) model_->order[rank++] = static_cast<std::uint16_t>(symbol);
  }
  model_->order[rank++] = kRebuildSymbol;
  model_->order[rank++] = kEndSymbol;
  for (rank = 0; rank < kSymbols; ++rank) model_->rankOf[model_->order[rank]] = static_cast<std::uint16_t>(rank);
  model_->SetWidths(kInitialWidths);
  *pending_ = *model_;
}

BlockPiece BlockEncoder::Encode(std::span<const std::uint8_t> input) {
  assert(!input.empty());
  const std::size_t length = std::min(input.size(), kMaxPieceOutput);

  // The tokens parsed past the last piece stand when it was committed and
  // the input goes on with the bytes they were parsed from (and the few
  // after them that hashing read): the parse goes on after them. Otherwise
  // they go, with what they entered into the hash chains.
  const std::uint32_t seen = available_ - position_;
  if (uncommitted_ || input.size() < seen ||
      std::memcmp(input.data(), &window_[position_ - windowStart_], seen) != 0) {
    // When the input goes on right after a piece left uncommitted (it went
    // raw: incompressible bytes, most likely more of them follow), the run
    // of positions without a match goes on, and the search keeps skipping
    // instead of starting afresh with every piece. Other input starts anew.
    if (!uncommitted_ || !ContinuesLastPiece(input)) misses_ = 0;
    Forget();
  }
  uncommitted_ = true;

  // Keep the last 64 KiB before the piece and make room for it (and the 3
  // bytes after it that hashing its last positions looks at).
  if (position_ - windowStart_ + kMaxPieceOutput + 3 > window_.size()) {
    const std::uint32_t keepFrom = position_ - 65536;
    std::memmove(window_.data(), window_.data() + (keepFrom - windowStart_), available_ - keepFrom);
    windowStart_ = keepFrom;
  }
  const std::size_t copied = std::min(input.size(), length + 3);
  std::memcpy(window_.data() + (position_ - windowStart_), input.data(), copied);
  available_ = position_ + static_cast<std::uint32_t>(copied);

  Parse(length);

  // A rebuild is weighed for every piece but the one after a piece whose
  // weighed rebuild did not pay: the next piece's symbols are much like its
  // own, and weighing costs about as much as parsing a tenth of a piece.
  // The exhaustive effort weighs every piece.
  weighRebuild_ = SettingsOf(effort_).searchTables || !rebuildLost_;
  pendingRebuildLost_ = false;
  if (weighRebuild_) {
    // Only the counts: the ranking comes from them, the codes from the
    // table chosen.
    rebuilt_->counts = model_->counts;
    rebuilt_->Count(kRebuildSymbol);
    rebuilt_->Reorder();
  }

  Plan plan = Choose(tokens_.size());
  constexpr std::size_t kLimit = kMaxPieceBytes * 8;
  if (plan.rebuild) rebuilt_->SetWidths(plan.widths);
  if (plan.bits > kLimit) {
    // Too much for one piece: keep the tokens that fit under this plan's
    // code, then choose the code again for those alone (it only gets better).
    const Model& code = plan.rebuild ? *rebuilt_ : *model_;
    std::size_t bits = code.Bits(kEndSymbol);
    if (plan.rebuild) bits = model_->Bits(kRebuildSymbol) + 16 + plan.widths[15] + code.Bits(kEndSymbol);
    std::size_t count = 0;
    while (count < tokens_.size() && bits + TokenBits(code, tokens_[count]) <= kLimit) {
      bits += TokenBits(code, tokens_[count++]);
    }
    // The exhaustive search only gets better for fewer tokens; the cheaper
    // efforts keep the plan that cut them, which an estimated table may not
    // beat.
    Plan cut = plan;
    cut.tokens = count;
    cut.bits = bits;
    if (SettingsOf(effort_).searchTables) {
      plan = Choose(count);
      if (plan.rebuild) rebuilt_->SetWidths(plan.widths);
    } else {
      plan = cut;
    }
  }
  assert(plan.bits <= kLimit && plan.tokens > 0);

  // The code after the piece: the rebuilt one, or the current one (its
  // tables copied only when they differ from the last piece's).
  BitWriter out;
  if (plan.rebuild) {
    std::swap(pending_, rebuilt_);
    const int rank = model_->rankOf[kRebuildSymbol];
    out.Put(model_->code[rank], model_->codeBits[rank]);
    std::uint8_t previous = 0;
    for (const std::uint8_t width : plan.widths) {
      out.Put(0, width - previous);  // unary: the growth over the previous entry
      out.Put(1, 1);
      previous = width;
    }
  } else if (pending_->version == model_->version) {
    pending_->counts = model_->counts;
  } else {
    *pending_ = *model_;
  }
  Model& pending = *pending_;
  BlockPiece piece;
  for (std::size_t i = 0; i < plan.tokens; ++i) {
    const Token& token = tokens_[i];
    const int rank = pending.rankOf[token.symbol];
    out.Put(pending.code[rank], pending.codeBits[rank]);
    pending.Count(token.symbol);
    if (token.extraBits > 0) out.Put(token.extra, token.extraBits);
    piece.length += token.length;
  }
  const int endRank = pending.rankOf[kEndSymbol];
  out.Put(pending.code[endRank], pending.codeBits[endRank]);
  pending.Count(kEndSymbol);

  piece.payload = out.Finish();
  piece.rebuilt = plan.rebuild;
  pendingLength_ = piece.length;
  pieceTokens_ = plan.tokens;
  return piece;
}

bool BlockEncoder::ContinuesLastPiece(std::span<const std::uint8_t> input) const {
  constexpr std::size_t kCompared = 16;
  const std::uint32_t after = position_ + static_cast<std::uint32_t>(pendingLength_);
  if (available_ < after + kCompared || input.size() < kCompared) return false;
  return std::memcmp(input.data(), &window_[after - windowStart_], kCompared) == 0;
}

std::uint32_t BlockEncoder::LastDistance() const {
  for (auto token = tokens_.rbegin(); token != tokens_.rend(); ++token) {
    if (token->symbol >= 256) return token->distance;
  }
  return committedDistance_;
}

void BlockEncoder::Commit() {
  if (!uncommitted_) return;
  for (std::size_t i = pieceTokens_; i > 0; --i) {
    if (tokens_[i - 1].symbol >= 256) {
      committedDistance_ = tokens_[i - 1].distance;
      break;
    }
  }
  std::swap(model_, pending_);  // the models themselves stay in place
  rebuildLost_ = pendingRebuildLost_;
  position_ += static_cast<std::uint32_t>(pendingLength_);
  tokens_.erase(tokens_.begin(), tokens_.begin() + static_cast<std::ptrdiff_t>(pieceTokens_));
  pendingLength_ = 0;
  pieceTokens_ = 0;
  uncommitted_ = false;
}

void BlockEncoder::Forget() {
  // Positions enter their chains in rising order, so those past the
  // committed bytes lie at the front of each chain they entered: every head
  // one of them took is walked back to the first position before them.
  // Hashing them again costs less than a log of every entry; the tokens
  // tell the literals the search skipped, which never entered.
  std::uint32_t p = position_;
  for (const Token& token : tokens_) {
    const std::uint32_t tokenEnd = std::min(p + token.length, available_ >= 3 ? available_ - 3 : 0);
    for (std::uint32_t q = token.entered ? p : tokenEnd; q < tokenEnd; ++q) {
      std::uint32_t& head = head_[Hash(&window_[q - windowStart_])];
      while (head != kNone && head >= position_) head = previous_[head & kHistoryMask];
    }
    p += token.length;
  }
  tokens_.clear();
  pieceTokens_ = 0;
  parsedEnd_ = position_;
}

void BlockEncoder::Parse(std::size_t length) {
  const SearchSettings settings = SettingsOf(effort_);
  const std::uint32_t end = position_ + static_cast<std::uint32_t>(length);
  // The cheaper efforts stop once the tokens cost a little over what a
  // piece holds with the current code: on data that compresses badly a
  // piece covers a fraction of its input, and a piece that goes raw throws
  // the parse past it away.
  const std::size_t budget = settings.searchTables ? SIZE_MAX : kMaxPieceBytes * 8 * kParseMarginQuarters / 4;
  std::size_t spent = 0;
  for (const Token& token : tokens_) spent += TokenBits(*model_, token);
  // Positions in a row where no match was found. In a long run the cheaper
  // efforts look at fewer positions the longer it lasts, as LZ4 does:
  // incompressible data costs little, and matches are found again soon
  // after it ends.
  std::uint32_t misses = misses_;
  // The exhaustive effort searches its chains alone, as it always has.
  const bool repeats = !settings.searchTables;
  std::uint32_t lastDistance = repeats ? LastDistance() : 0;
  const auto Skip = [&settings](std::uint32_t missed) {
    return settings.searchTables || missed <= kSkipAfter ? 0u : std::min((missed - kSkipAfter) >> 4, kMaxSkip);
  };
  if (!settings.lazy) {
    // Greedy: the longest match found is taken at once.
    std::uint32_t here = parsedEnd_;
    while (here < end && spent <= budget) {
      std::uint32_t matchLength = 0;
      std::uint32_t matchDistance = 0;
      if (Insert(here)) {
        std::tie(matchLength, matchDistance) = FindMatch(here, std::min(kMaxMatch, end - here), 0, lastDistance);
        if (matchLength == kMinMatch && matchDistance > kTooFar) matchLength = 0;
      }
      if (matchLength >= kMinMatch) {
        AddMatch(matchLength, matchDistance);
        lastDistance = repeats ? matchDistance : 0;
        for (std::uint32_t p = here + 1; p < here + matchLength; ++p) Insert(p);
        here += matchLength;
        misses = 0;
      } else {
        AddLiteral(here);
        ++here;
        for (std::uint32_t skip = Skip(++misses); skip > 0 && here < end; --skip) {
          spent += TokenBits(*model_, tokens_.back());
          AddLiteral(here++, false);
        }
      }
      spent += TokenBits(*model_, tokens_.back());
    }
    parsedEnd_ = here;
    misses_ = misses;
    return;
  }
  // Lazy matching: a match is taken only when the one starting a byte later
  // is not longer.
  std::uint32_t previousLength = 0;
  std::uint32_t previousDistance = 0;
  bool literalWaiting = false;
  std::uint32_t here = parsedEnd_;
  while (here < end && spent <= budget) {
    std::uint32_t matchLength = 0;
    std::uint32_t matchDistance = 0;
    if (Insert(here) && previousLength < settings.lazyLimit) {
      std::tie(matchLength, matchDistance) = FindMatch(here, std::min(kMaxMatch, end - here), previousLength, lastDistance);
      if (matchLength == kMinMatch && matchDistance > kTooFar) matchLength = 0;
    }
    if (previousLength >= kMinMatch && matchLength <= previousLength) {
      AddMatch(previousLength, previousDistance);
      lastDistance = repeats ? previousDistance : 0;
      spent += TokenBits(*model_, tokens_.back());
      const std::uint32_t matchEnd = here - 1 + previousLength;
      for (std::uint32_t p = here + 1; p < matchEnd; ++p) Insert(p);
      here = matchEnd;
      literalWaiting = false;
      previousLength = 0;
    } else {
      if (literalWaiting) {
        AddLiteral(here - 1);
        spent += TokenBits(*model_, tokens_.back());
      }
      literalWaiting = true;
      previousLength = matchLength;
      previousDistance = matchDistance;
      ++here;
      if (matchLength >= kMinMatch) {
        misses = 0;
      } else if (std::uint32_t skip = Skip(++misses); skip > 0) {
        AddLiteral(here - 1);
        literalWaiting = false;
        previousLength = 0;
        for (; skip > 0 && here < end; --skip) {
          spent += TokenBits(*model_, tokens_.back());
          AddLiteral(here++, false);
        }
        spent += TokenBits(*model_, tokens_.back());
      }
    }
  }
  if (literalWaiting) AddLiteral(here - 1);
  parsedEnd_ = here;
  misses_ = misses;
}

// Inlined: it runs for nearly every input byte.
[[gnu::always_inline]] inline bool BlockEncoder::Insert(std::uint32_t position) {
  if (position + 4 > available_) return false;
  const std::uint32_t hash = Hash(&window_[position - windowStart_]);
  previous_[position & kHistoryMask] = head_[hash];
  head_[hash] = position;
  return true;
}

std::pair<std::uint32_t, std::uint32_t> BlockEncoder::FindMatch(std::uint32_t position,
                                                                std::uint32_t maxLength,
                                                                std::uint32_t better,
                                                                std::uint32_t repeat) const {
  std::uint32_t bestLength = std::max(better, kMinMatch - 1);
  std::uint32_t bestDistance = 0;
  if (maxLength <= bestLength) return {0, 0};
  const std::uint8_t* here = &window_[position - windowStart_];
  const SearchSettings settings = SettingsOf(effort_);
  // The last match's distance first: data repeated from far back goes on
  // at the same distance, often behind many nearer candidates that share
  // only a few bytes with it.
  if (repeat != 0 && repeat <= position && repeat <= kMaxDistance) {
    const std::uint8_t* there = here - repeat;
    if (Load32(there) == Load32(here)) {
      const std::uint32_t length = CommonLength(here, there, maxLength);
      if (length > bestLength) {
        bestLength = length;
        bestDistance = repeat;
        if (length >= settings.niceLength || length == maxLength) return {bestLength, bestDistance};
      }
    }
  }
  int chainLeft = better >= settings.goodLength ? settings.maxChain / 4 : settings.maxChain;
  // The first link: the position itself was just inserted.
  for (std::uint32_t candidate = previous_[position & kHistoryMask]; candidate != kNone && chainLeft-- > 0;) {
    const std::uint32_t distance = position - candidate;
    if (candidate >= position || distance > kMaxDistance) break;
    const std::uint8_t* there = &window_[candidate - windowStart_];
    // Only a candidate equal in the 4 bytes that would make it longer and in
    // the first 4 is compared further.
    if (Load32(there + bestLength - 3) == Load32(here + bestLength - 3) && Load32(there) == Load32(here)) {
      const std::uint32_t length = CommonLength(here, there, maxLength);
      if (length > bestLength) {
        bestLength = length;
        bestDistance = distance;
        if (length >= settings.niceLength || length == maxLength) break;
      }
    }
    // A link that does not go back is the end of the chain (or a slot since
    // reused by a newer position).
    const std::uint32_t next = previous_[candidate & kHistoryMask];
    if (next >= candidate) break;
    candidate = next;
  }
  if (bestDistance == 0) return {0, 0};
  return {bestLength, bestDistance};
}

[[gnu::always_inline]] inline void BlockEncoder::AddLiteral(std::uint32_t position, bool entered) {
  tokens_.push_back(Token{At(position), 1, 0, 0, entered, 0});
}

void BlockEncoder::AddMatch(std::uint32_t length, std::uint32_t distance) {
  // Length codes from 8 on: symbol 264 + i has the base 6 + 2^(i+1) and
  // i + 1 extra bits. Distance code d has the base 2^(d-1) * 512 (0 for d = 0)
  // and a low field of 9 + max(d - 1, 0) bits.
  Token token{};
  token.length = static_cast<std::uint16_t>(length);
  token.distance = static_cast<std::uint16_t>(distance);
  const std::uint32_t lengthCode = length - kMinMatch;
  std::uint32_t extra = 0;
  int extraBits = 0;
  if (lengthCode < 8) {
    token.symbol = static_cast<std::uint16_t>(256 + lengthCode);
  } else {
    const int i = std::bit_width(lengthCode - 6) - 2;
    token.symbol = static_cast<std::uint16_t>(264 + i);
    extra = lengthCode - kLengthBase[static_cast<std::size_t>(i)];
    extraBits = i + 1;
  }
  const int d = std::bit_width(distance >> 9);
  const int lowBits = kDistanceExtra[static_cast<std::size_t>(d)] + 9;
  extra = (extra << 3) | static_cast<std::uint32_t>(d);
  extra = (extra << lowBits) | (distance - kDistanceBase[static_cast<std::size_t>(d)] * 512u);
  token.extra = extra;
  token.extraBits = static_cast<std::uint8_t>(extraBits + 3 + lowBits);
  token.entered = true;
  tokens_.push_back(token);
}

BlockEncoder::Plan BlockEncoder::Choose(std::size_t tokenCount) {
  std::array<std::uint32_t, kSymbols> frequency{};
  std::size_t extraBits = 0;
  for (std::size_t i = 0; i < tokenCount; ++i) {
    ++frequency[tokens_[i].symbol];
    extraBits += static_cast<std::size_t>(tokens_[i].ExtraBits());
  }
  ++frequency[kEndSymbol];

  Plan keep;
  keep.tokens = tokenCount;
  keep.bits = extraBits;
  for (int symbol = 0; symbol < kSymbols; ++symbol) {
    keep.bits += static_cast<std::size_t>(frequency[symbol]) * static_cast<std::size_t>(model_->Bits(symbol));
  }
  if (!weighRebuild_) return keep;

  std::array<std::uint32_t, kSymbols> rankFrequency{};
  for (int symbol = 0; symbol < kSymbols; ++symbol) rankFrequency[rebuilt_->rankOf[symbol]] += frequency[symbol];
  Plan rebuild;
  rebuild.rebuild = true;
  rebuild.tokens = tokenCount;
  std::size_t codeBits = 0;
  rebuild.widths = SettingsOf(effort_).searchTables ? BestWidths(rankFrequency, codeBits)
                                                    : EstimatedWidths(rankFrequency, codeBits);
  rebuild.bits = static_cast<std::size_t>(model_->Bits(kRebuildSymbol)) + 16 + codeBits + extraBits;
  pendingRebuildLost_ = rebuild.bits >= keep.bits;
  return pendingRebuildLost_ ? keep : rebuild;
}

namespace {

constexpr std::uint32_t kInfinite = std::numeric_limits<std::uint32_t>::max();

// Index of the state (entry, first rank not yet covered, width of the
// previous entry) in the tables of BestWidths.
constexpr std::size_t StateAt(int entry, int rank, int width) {
  return (static_cast<std::size_t>(entry) * (kRanks + 1) + static_cast<std::size_t>(rank)) * (kMaxWidth + 1) +
         static_cast<std::size_t>(width);
}

constexpr std::size_t kStates = StateAt(17, 0, 0);

constexpr std::uint8_t kUnreachable = 0xFF;

// The narrowest previous width with which a table can reach each (entry,
// rank) from the first entry at rank 0, or kUnreachable. Widths never shrink,
// so the states a table can pass through are those of a reachable (entry,
// rank) with a width from this one up; no other state is ever read.
struct ReachableStates {
  ReachableStates() {
    std::vector<std::uint8_t> reached(kStates, 0);
    reached[StateAt(0, 0, 0)] = 1;
    for (int entry = 0; entry < 16; ++entry) {
      for (int rank = 0; rank < kRanks; ++rank) {
        for (int width = 0; width <= kMaxWidth; ++width) {
          if (reached[StateAt(entry, rank, width)] == 0) continue;
          for (int next = width; next <= kMaxWidth; ++next) {
            reached[StateAt(entry + 1, std::min(rank + (1 << next), kRanks), next)] = 1;
          }
        }
      }
    }
    for (int entry = 0; entry <= 16; ++entry) {
      for (int rank = 0; rank <= kRanks; ++rank) {
        std::uint8_t& narrowest = minWidth[static_cast<std::size_t>(entry)][static_cast<std::size_t>(rank)];
        narrowest = kUnreachable;
        for (int width = kMaxWidth; width >= 0; --width) {
          if (reached[StateAt(entry, rank, width)] != 0) narrowest = static_cast<std::uint8_t>(width);
        }
      }
    }
  }
  std::array<std::array<std::uint8_t, kRanks + 1>, 17> minWidth{};
};

const ReachableStates& Reachable() {
  static const ReachableStates states;
  return states;
}

// The cost (bits) of covering the ranks from `rank` with one entry of
// `width` and the cheapest table after it, read from the next entry's costs
// (nextTailBits from `ranks` on); kInfinite when nothing can follow.
// frequencyBefore is below[rank].
inline std::uint32_t CostWith(const std::array<std::uint32_t, kRanks + 1>& below, int ranks,
                              const std::uint32_t* nextBits, const std::uint32_t* nextTailBits,
                              std::uint32_t frequencyBefore, int rank, int width) {
  const int end = std::min(rank + (1 << width), kRanks);
  const std::uint32_t rest = (end < ranks ? nextBits : nextTailBits)[StateAt(0, end, width)];
  if (rest == kInfinite) return kInfinite;
  return (below[static_cast<std::size_t>(end)] - frequencyBefore) * static_cast<std::uint32_t>(4 + width) + rest;
}

// Fills the cheapest cost (bits) and, with `widths`, the best next width of
// every state whose rank is below `ranks`; with `reachable`, only the states a table can
// pass through (the others keep stale values and are never read). below[r]
// is the frequency of the ranks below r. States from `ranks` on are read from
// `tail`: past the last rank that occurs, a piece costs what a piece without
// symbols costs.
void FillWidthTables(const std::array<std::uint32_t, kRanks + 1>& below, int ranks, std::uint32_t* bits,
                     std::uint8_t* widths, const std::uint32_t* tailBits, const ReachableStates* reachable) {
  for (int entry = 16; entry >= 0; --entry) {
    for (int rank = 0; rank < ranks; ++rank) {
      // The running best below runs from the widest width down, so every
      // width from the narrowest reachable one up is filled.
      const int narrowest =
          reachable == nullptr ? 0
                               : reachable->minWidth[static_cast<std::size_t>(entry)][static_cast<std::size_t>(rank)];
      if (narrowest == kUnreachable) continue;
      if (rank == kRanks) {
        // Every rank covered: the rest repeat this width.
        for (int width = 0; width <= kMaxWidth; ++width) {
          bits[StateAt(entry, rank, width)] = static_cast<std::uint32_t>(width);
          widths[StateAt(entry, rank, width)] = static_cast<std::uint8_t>(width);
        }
        continue;
      }
      // The best next width at least `width` is the best of `width` itself
      // and of the widths above it: one pass from the widest down, the
      // narrower width winning ties. After the last entry nothing can cover
      // the ranks left.
      std::uint32_t* rowBits = bits + StateAt(entry, rank, 0);
      std::uint8_t* rowWidths = widths == nullptr ? nullptr : widths + StateAt(entry, rank, 0);
      if (entry == 16) {
        for (int width = kMaxWidth; width >= narrowest; --width) {
          rowBits[width] = kInfinite;
          if (rowWidths != nullptr) rowWidths[width] = static_cast<std::uint8_t>(width);
        }
        continue;
      }
      const std::uint32_t* nextBits = bits + StateAt(entry + 1, 0, 0);
      const std::uint32_t* nextTailBits = tailBits == nullptr ? nullptr : tailBits + StateAt(entry + 1, 0, 0);
      const std::uint32_t frequencyBefore = below[static_cast<std::size_t>(rank)];
      std::uint32_t best = kInfinite;
      int bestWidth = kMaxWidth;
      for (int width = kMaxWidth; width >= narrowest; --width) {
        const std::uint32_t cost = CostWith(below, ranks, nextBits, nextTailBits, frequencyBefore, rank, width);
        if (cost <= best && cost != kInfinite) {
          best = cost;
          bestWidth = width;
        }
        rowBits[width] = best;
        if (rowWidths != nullptr) rowWidths[width] = static_cast<std::uint8_t>(best == kInfinite ? width : bestWidth);
      }
    }
  }
}

// The tables of a piece without symbols, the same for every piece.
struct EmptyPieceTables {
  EmptyPieceTables() : bits(kStates), widths(kStates) {
    FillWidthTables({}, kRanks + 1, bits.data(), widths.data(), nullptr, nullptr);
  }
  std::vector<std::uint32_t> bits;
  std::vector<std::uint8_t> widths;
};

const EmptyPieceTables& EmptyTables() {
  static const EmptyPieceTables tables;
  return tables;
}

}  // namespace

std::array<std::uint8_t, 16> BlockEncoder::BestWidths(
    const std::array<std::uint32_t, kSymbols>& rankFrequency, std::size_t& bits) {
  // Dynamic programming over (entry, first rank not yet covered, width of the
  // previous entry): widths never shrink, every rank must be covered, and the
  // table itself costs the last width in unary zeros (plus 16 one bits, the
  // same for every table). Only the states below the last rank that occurs
  // depend on the piece.
  std::array<std::uint32_t, kRanks + 1> below{};  // frequency of the ranks below each rank
  int ranks = 0;                                   // one past the last rank that occurs
  for (int rank = 0; rank < kRanks; ++rank) {
    below[rank + 1] = below[rank] + rankFrequency[rank];
    if (rankFrequency[rank] != 0) ranks = rank + 1;
  }
  const EmptyPieceTables& empty = EmptyTables();
  // Only the costs are filled: the best widths are found again along the one
  // path taken, the same way.
  FillWidthTables(below, ranks, dpBits_.data(), nullptr, empty.bits.data(), &Reachable());

  const auto bitsAt = [&](int rank, int width) { return (rank < ranks ? dpBits_.data() : empty.bits.data())[StateAt(0, rank, width)]; };
  bits = bitsAt(0, 0);
  std::array<std::uint8_t, 16> widths{};
  int rank = 0;
  int width = 0;
  for (int entry = 0; entry < 16; ++entry) {
    if (rank < ranks) {
      // The narrowest of the cheapest next widths, as the fill chose it.
      const std::uint32_t* nextBits = dpBits_.data() + StateAt(entry + 1, 0, 0);
      const std::uint32_t* nextTailBits = empty.bits.data() + StateAt(entry + 1, 0, 0);
      const std::uint32_t frequencyBefore = below[static_cast<std::size_t>(rank)];
      std::uint32_t best = kInfinite;
      int bestWidth = width;
      for (int next = kMaxWidth; next >= width; --next) {
        const std::uint32_t cost = CostWith(below, ranks, nextBits, nextTailBits, frequencyBefore, rank, next);
        if (cost <= best && cost != kInfinite) {
          best = cost;
          bestWidth = next;
        }
      }
      width = bestWidth;
    } else {
      width = empty.widths[StateAt(entry, rank, width)];
    }
    widths[entry] = static_cast<std::uint8_t>(width);
    rank = std::min(rank + (1 << width), kRanks);
  }
  return widths;
}

namespace {

using Widths = std::array<std::uint8_t, 16>;

// Bits a prefix table costs a piece whose ranks below each rank occur
// below[rank] times: every symbol's code, and the table's last width in
// unary zeros (the 16 one bits are the same for every table). Entries after
// the one that covers the last rank are made to repeat its width, which
// costs nothing more. kInfinite when the table does not cover every rank.
std::uint32_t WidthsCost(Widths& widths, const std::array<std::uint32_t, kRanks + 1>& below) {
  std::uint32_t cost = 0;
  int rank = 0;
  for (std::size_t entry = 0; entry < widths.size(); ++entry) {
    if (rank == kRanks) {
      widths[entry] = widths[entry - 1];
      continue;
    }
    const int end = std::min(rank + (1 << widths[entry]), kRanks);
    cost += (below[static_cast<std::size_t>(end)] - below[static_cast<std::size_t>(rank)]) * (4u + widths[entry]);
    rank = end;
  }
  return rank == kRanks ? cost + widths[15] : kInfinite;
}

}  // namespace

std::array<std::uint8_t, 16> BlockEncoder::EstimatedWidths(
    const std::array<std::uint32_t, kSymbols>& rankFrequency, std::size_t& bits) {
  // A first table from the information content of the ranks: a rank seen f
  // times among n symbols is worth log2(n / f) bits, and the code of an entry
  // of width w takes 4 + w. Then single entries are moved by one width (the
  // neighbours following to keep the widths rising) while the piece gets
  // cheaper. A few hundred cost sums instead of the search of BestWidths,
  // within a percent or two of its tables on real data.
  std::array<std::uint32_t, kRanks + 1> below{};
  for (int rank = 0; rank < kRanks; ++rank) below[rank + 1] = below[rank] + rankFrequency[rank];
  const double total = std::max<double>(below[kRanks], 1.0);

  Widths widths{};
  int rank = 0;
  int previous = 0;
  for (std::size_t entry = 0; entry < widths.size(); ++entry) {
    int width = previous;
    if (rank < kRanks) {
      // The average frequency of the ranks the narrowest entry would cover.
      const int span = std::min(1 << previous, kRanks - rank);
      const double frequency =
          static_cast<double>(below[static_cast<std::size_t>(rank + span)] - below[static_cast<std::size_t>(rank)]) / span;
      const double worth = std::log2(total / std::max(frequency, 0.25));
      width = std::clamp(static_cast<int>(std::lround(worth)) - 4, previous, kMaxWidth);
      // The entries left must still reach the last rank.
      const int entriesLeft = static_cast<int>(widths.size() - entry - 1);
      while (width < kMaxWidth && rank + (1 << width) + entriesLeft * (1 << kMaxWidth) < kRanks) ++width;
      rank = std::min(rank + (1 << width), kRanks);
    }
    widths[entry] = static_cast<std::uint8_t>(width);
    previous = width;
  }
  std::uint32_t cost = WidthsCost(widths, below);

  for (int pass = 0; pass < kWidthPasses; ++pass) {
    bool improved = false;
    for (std::size_t entry = 0; entry < widths.size(); ++entry) {
      for (const int step : {-1, 1}) {
        const int width = widths[entry] + step;
        if (width < 0 || width > kMaxWidth) continue;
        Widths trial = widths;
        trial[entry] = static_cast<std::uint8_t>(width);
        for (std::size_t k = 0; k < entry; ++k) trial[k] = std::min(trial[k], trial[entry]);
        for (std::size_t k = entry + 1; k < trial.size(); ++k) trial[k] = std::max(trial[k], trial[entry]);
        const std::uint32_t trialCost = WidthsCost(trial, below);
        if (trialCost < cost) {
          cost = trialCost;
          widths = trial;
          improved = true;
        }
      }
    }
    if (!improved) break;
  }
  bits = cost;
  return widths;
}

}  // namespace packageserver
