/*
 * Ranks a five-card hand and settles the bonus comparison, with no state between calls. RankValue
 * turns a code into a number, and RankCounts tallies those numbers for the tests on pairs, sets of
 * equal rank and straights. CalcWinIndex runs all nine tests and keeps the highest that holds.
 * CompareBonus uses RankValue alone.
 */
#include "velora/engine/PokerEngineCardsWinIndexPas.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kLowestRank = 2;
constexpr std::uint8_t kHighestRank = 14;
// 14 - 2 + 1 = 13 ranks, so the ace has index 12.
constexpr std::size_t kRankCount = kHighestRank - kLowestRank + 1;

// How many of the five cards carry each rank, index = rank value - 2.
// Codes without a valid rank are not counted.
std::array<std::uint8_t, kRankCount> RankCounts(const TFiveCards& cards) {
  std::array<std::uint8_t, kRankCount> counts{};
  for (TCardCode card : cards) {
    const std::uint8_t value = RankValue(card);
    // RankValue can return 0 or 1, which would give an index below the array without this check.
    if (value >= kLowestRank && value <= kHighestRank) ++counts[value - kLowestRank];
  }
  return counts;
}

// The count must match exactly: four equal cards do not pass as three of a kind.
bool SomeRankCountIs(const TFiveCards& cards, std::uint8_t count) {
  const auto counts = RankCounts(cards);
  return std::find(counts.begin(), counts.end(), count) != counts.end();
}

char SuitOf(TCardCode card) { return card.size() >= 2 ? card[1] : '\0'; }

}  // namespace

std::uint8_t RankValue(TCardCode code) {
  if (code.empty()) return 0;
  const char rank = code[0];
  if (rank >= '1' && rank <= '9') return static_cast<std::uint8_t>(rank - '0');
  switch (rank) {
    case 'T': return 10;
    case 'J': return 11;
    case 'Q': return 12;
    case 'K': return 13;
    case 'A': return 14;
    default: return 0;
  }
}

bool IsJacksOrBetter(const TFiveCards& cards) {
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::uint8_t value = RankValue(cards[i]);
    // Skips ranks below the jack, so a pair of tens does not pay.
    if (value < 11) continue;
    for (std::size_t j = i + 1; j < cards.size(); ++j) {
      if (RankValue(cards[j]) == value) return true;
    }
  }
  return false;
}

bool IsTwoPairs(const TFiveCards& cards) {
  const auto counts = RankCounts(cards);
  // A full house has only one rank with exactly two cards and fails here.
  return std::count(counts.begin(), counts.end(), 2) == 2;
}

bool IsThreeOfAKind(const TFiveCards& cards) { return SomeRankCountIs(cards, 3); }

bool IsStraight(const TFiveCards& cards) {
  // A run of five present ranks, walking up from 2 to the ace; the ace stands
  // only above the king.
  const auto counts = RankCounts(cards);
  int run = 0;
  for (std::uint8_t count : counts) {
    // A missing rank resets the run: A-2-3-4-5 reaches 4 at the five, drops to 0 at the six, and
    // the ace later counts only 1.
    run = count > 0 ? run + 1 : 0;
    if (run == 5) return true;
  }
  return false;
}

bool IsFlush(const TFiveCards& cards) {
  const char suit = SuitOf(cards[0]);
  // Cards without a suit all give '\0' and would otherwise match each other as a flush.
  return suit != '\0' &&
         std::all_of(cards.begin(), cards.end(), [suit](TCardCode card) { return SuitOf(card) == suit; });
}

bool IsFullHouse(const TFiveCards& cards) { return SomeRankCountIs(cards, 2) && SomeRankCountIs(cards, 3); }

bool IsFourOfAKind(const TFiveCards& cards) { return SomeRankCountIs(cards, 4); }

bool IsStraightFlush(const TFiveCards& cards) { return IsFlush(cards) && IsStraight(cards); }

bool IsRoyalFlush(const TFiveCards& cards) {
  constexpr std::string_view kRoyalRanks = "AKQJT";
  // The rank check separates this from other straight flushes: 9-T-J-Q-K in one suit fails on the
  // nine.
  return IsStraightFlush(cards) && std::all_of(cards.begin(), cards.end(), [&](TCardCode card) {
           return !card.empty() && kRoyalRanks.find(card[0]) != std::string_view::npos;
         });
}

std::uint8_t CalcWinIndex(const TFiveCards& cards) {
  // Tests in rising order; the last one that holds gives the index.
  using Test = bool (*)(const TFiveCards&);
  // The order is the pay index: the test at position i stands for index i + 1, so moving an entry
  // changes the results.
  constexpr std::array<Test, 9> kTests = {IsJacksOrBetter, IsTwoPairs,      IsThreeOfAKind,
                                          IsStraight,      IsFlush,         IsFullHouse,
                                          IsFourOfAKind,   IsStraightFlush, IsRoyalFlush};
  std::uint8_t winIndex = 0;
  for (std::size_t i = 0; i < kTests.size(); ++i) {
    // Later hits overwrite earlier ones. K-K-K-4-4 passes tests 1, 3 and 6 and ends with 6.
    if (kTests[i](cards)) winIndex = static_cast<std::uint8_t>(i + 1);
  }
  return winIndex;
}

std::uint8_t CompareBonus(TCardCode reference, TCardCode player, TBonus guess) {
  const std::uint8_t r = RankValue(reference);
  const std::uint8_t p = RankValue(player);
  if (p == r) return BonusPush;
  const bool higher = p > r;
  // Wins when the actual side equals the guessed one. Against a nine, a king wins with Higher and
  // loses with Lower, while a four wins with Lower, as both sides of the comparison are then
  // false.
  return higher == (guess == TBonus::Higher) ? BonusWin : BonusLose;
}
