/*
 * Adds up the results of settled hands and bonus rounds and turns the counters into text and back.
 * Writing and reading share one table of names and counters, so the two cannot drift apart.
 * Reading is strict: every counter must appear exactly once, in any order, and the totals must
 * agree with each other, or the whole text is refused and no partly filled result gets out.
 */
#include "velora/engine/PokerEngineStatistics.h"

#include <charconv>
#include <numeric>
#include <vector>

#include "velora/engine/PokerEngineAdvisor.h"

namespace {

// Compared as a whole line when reading, so changing it makes all files written before unreadable.
constexpr std::string_view kHeader = "velora statistics 1";

// The counters as the file names them, in the file's order.
struct Field {
  std::string_view name;
  std::uint64_t TGameStatistics::*counter;
};
// Names must be unique and free of blanks, because a line is split at its first blank. A field
// added here becomes required when reading, so texts without it are refused.
constexpr Field kFields[] = {
    {"hands", &TGameStatistics::handsPlayed},
    {"bet", &TGameStatistics::creditsBet},
    {"won-by-hands", &TGameStatistics::creditsWonByHands},
    {"bonus-won", &TGameStatistics::bonusCreditsWon},
    {"bonus-lost", &TGameStatistics::bonusCreditsLost},
    {"best-holds", &TGameStatistics::bestHolds},
    {"ev-given-up", &TGameStatistics::evGivenUpNumerator},
};
constexpr std::string_view kFinalPrefix = "final-";  // "final-0" to "final-9"

// Accepts digits only: from_chars takes no leading blank or plus sign, and no minus sign for an
// unsigned type. A value above 64 bits sets error, and for text such as 20x the end check catches
// the rest.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

// winIndex is expected from 0 to 9 and bet to be at least 1; ParseStatistics relies on both when
// it compares the totals.
void TGameStatistics::RecordHand(std::uint32_t bet, std::uint8_t winIndex, std::uint32_t pay,
                                 std::uint64_t evShortfallNumerator) {
  ++handsPlayed;
  creditsBet += bet;
  creditsWonByHands += pay;
  if (winIndex < finalHands.size()) ++finalHands[winIndex];
  if (evShortfallNumerator == 0) ++bestHolds;
  evGivenUpNumerator += evShortfallNumerator;
}

void TGameStatistics::RecordBonusWin(std::uint32_t gain) { bonusCreditsWon += gain; }

void TGameStatistics::RecordBonusLoss(std::uint32_t stake) { bonusCreditsLost += stake; }

std::int64_t TGameStatistics::BonusNet() const {
  // Converted before subtracting, as the unsigned difference would wrap when more was lost than
  // won.
  return static_cast<std::int64_t>(bonusCreditsWon) - static_cast<std::int64_t>(bonusCreditsLost);
}

double TGameStatistics::ReturnPercent() const {
  if (creditsBet == 0) return 0.0;
  // The stake of a lost round includes the pay of the hand, so the sums cancel out: a pay of 5
  // doubled to 10 and then lost gives 5 + 5 - 10 = 0.
  const double won = static_cast<double>(creditsWonByHands) + static_cast<double>(BonusNet());
  return 100.0 * won / static_cast<double>(creditsBet);
}

double TGameStatistics::EvGivenUp() const {
  // The sum stays an exact integer until this single division, so no rounding builds up over the
  // hands.
  return static_cast<double>(evGivenUpNumerator) / static_cast<double>(EvDenominator);
}

std::string FormatStatistics(const TGameStatistics& statistics) {
  std::string text(kHeader);
  text += '\n';
  for (const Field& field : kFields) {
    text += std::string(field.name) + ' ' + std::to_string(statistics.*field.counter) + '\n';
  }
  for (std::size_t winIndex = 0; winIndex < statistics.finalHands.size(); ++winIndex) {
    text += std::string(kFinalPrefix) + std::to_string(winIndex) + ' ' +
            std::to_string(statistics.finalHands[winIndex]) + '\n';
  }
  return text;
}

std::optional<TGameStatistics> ParseStatistics(std::string_view text) {
  // The lines are views into text, not copies. A missing newline at the very end is accepted, and
  // a final newline adds no empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  if (lines.empty() || lines.front() != kHeader) return std::nullopt;

  TGameStatistics statistics;
  constexpr std::size_t kFieldCount = std::size(kFields);
  // One flag per expected line: the fields of kFields first, then final-0 to final-9.
  std::array<bool, kFieldCount + 10> seen{};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view name = line.substr(0, blank);
    const std::optional<std::uint64_t> value = ParseNumber(line.substr(blank + 1));
    if (!value) return std::nullopt;
    // This value means the name is unknown; it stays if neither lookup below finds a match.
    std::size_t slot = seen.size();
    for (std::size_t f = 0; f < kFieldCount; ++f) {
      if (kFields[f].name == name) {
        statistics.*kFields[f].counter = *value;
        slot = f;
      }
    }
    // The length check allows exactly one digit, so final-10 is unknown rather than read as
    // final-1.
    if (name.size() == kFinalPrefix.size() + 1 && name.starts_with(kFinalPrefix) && name.back() >= '0' &&
        name.back() <= '9') {
      const std::size_t winIndex = static_cast<std::size_t>(name.back() - '0');
      statistics.finalHands[winIndex] = *value;
      slot = kFieldCount + winIndex;
    }
    if (slot == seen.size() || seen[slot]) return std::nullopt;
    seen[slot] = true;
  }
  for (bool present : seen) {
    if (!present) return std::nullopt;
  }
  // The type of the start value is the type of the sum, so it has to be 64 bits wide.
  const std::uint64_t counted =
      std::accumulate(statistics.finalHands.begin(), statistics.finalHands.end(), std::uint64_t{0});
  // Each hand ends with one win index, has at most one best hold and costs at least one credit.
  if (counted != statistics.handsPlayed || statistics.bestHolds > statistics.handsPlayed ||
      statistics.creditsBet < statistics.handsPlayed) {
    return std::nullopt;
  }
  return statistics;
}
