#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The player's statistics over all games: hands played, credits bet and won
// (by hands and by bonus rounds), how often each final hand came, and how
// close the holds came to the best ones. Plain counters with a small text
// form for the statistics file; the window feeds them as hands are settled.
struct TGameStatistics {
  std::uint64_t handsPlayed = 0;        // draws made
  std::uint64_t creditsBet = 0;         // bets of those hands
  std::uint64_t creditsWonByHands = 0;  // pay of the paying draws
  std::uint64_t bonusCreditsWon = 0;    // what won bonus rounds added to hands
  std::uint64_t bonusCreditsLost = 0;   // hands lost in bonus rounds
  std::array<std::uint64_t, 10> finalHands{};  // hands ended with each WinIndex 0 to 9
  std::uint64_t bestHolds = 0;          // hands drawn with a hold of the best value
  // Expected credits given up by holds below the best, summed, times
  // EvDenominator of the advisor: exact, however many hands.
  std::uint64_t evGivenUpNumerator = 0;

  // A drawn hand: its bet, its final WinIndex and pay, and how far the hold
  // fell short of the best (0 when it was a best hold), as an EV numerator.
  void RecordHand(std::uint32_t bet, std::uint8_t winIndex, std::uint32_t pay, std::uint64_t evShortfallNumerator);
  // A won bonus round: the hand grew by `gain` credits.
  void RecordBonusWin(std::uint32_t gain);
  // A lost bonus round: the hand of `stake` credits was lost.
  void RecordBonusLoss(std::uint32_t stake);

  // Credits won by bonus rounds, less those lost in them.
  std::int64_t BonusNet() const;
  // Everything won per credit bet, in percent; 0 before the first hand.
  double ReturnPercent() const;
  // Expected credits given up, as a number of credits.
  double EvGivenUp() const;

  friend bool operator==(const TGameStatistics&, const TGameStatistics&) = default;
};

// The text of the statistics file: a first line naming the format, then one
// "name value" line per counter.
std::string FormatStatistics(const TGameStatistics& statistics);

// Reads what FormatStatistics wrote; nothing when the text is damaged (a
// line missing, twice, unknown or not a number, counts that disagree).
std::optional<TGameStatistics> ParseStatistics(std::string_view text);
