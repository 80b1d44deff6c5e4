#include "velora/engine/PokerEngineAdvisor.h"

#include <algorithm>
#include <bit>
#include <string_view>

namespace {

constexpr int kRanks = 13;  // rank index 0 is the two, 12 the ace
constexpr int kSuits = 4;
constexpr int kJackIndex = 9;

// C(n, k) for the cards left of one rank: n, k at most 4.
constexpr std::uint32_t kChoose[5][5] = {
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

// Draws of n cards from the 47 unseen ones: C(47, n).
constexpr std::uint32_t kDrawsOf[6] = {1, 47, 1'081, 16'215, 178'365, 1'533'939};
static_assert(EvDenominator % kDrawsOf[5] == 0 && EvDenominator % kDrawsOf[4] == 0 &&
              EvDenominator % kDrawsOf[3] == 0 && EvDenominator % kDrawsOf[2] == 0);

struct Card {
  int rank = 0;  // 0 (two) to 12 (ace)
  int suit = 0;  // 0 to 3
};

// Rank and suit of a code of the ordered deck; false for any other text.
bool ParseCard(TCardCode code, Card& card) {
  constexpr std::string_view kSuitLetters = "HSDC";
  const std::uint8_t value = RankValue(code);
  if (code.size() != 2 || value < 2 || value > 14) return false;
  const auto suit = kSuitLetters.find(code[1]);
  if (suit == std::string_view::npos) return false;
  card = {value - 2, static_cast<int>(suit)};
  return true;
}

// WinIndex of five cards that are not all of one suit, from the number of
// cards of each rank. The same rules as CalcWinIndex: jacks or better needs
// a pair of J, Q, K or A; the ace is high only, so A-2-3-4-5 is no straight.
std::uint8_t RankOnlyWinIndex(const std::array<std::uint8_t, kRanks>& counts) {
  int pairs = 0;
  bool highPair = false;
  bool trips = false;
  int lowest = -1;
  int highest = -1;
  for (int rank = 0; rank < kRanks; ++rank) {
    const std::uint8_t count = counts[rank];
    if (count == 0) continue;
    if (lowest < 0) lowest = rank;
    highest = rank;
    if (count == 2) {
      ++pairs;
      highPair = highPair || rank >= kJackIndex;
    } else if (count == 3) {
      trips = true;
    } else if (count == 4) {
      return 7;
    }
  }
  if (trips) return pairs > 0 ? 6 : 3;
  if (pairs == 2) return 2;
  if (pairs == 1) return highPair ? 1 : 0;
  return highest - lowest == 4 ? 4 : 0;
}

// WinIndex of five distinct ranks (a bit each) with or without one suit.
std::uint8_t DistinctRanksWinIndex(std::uint32_t rankBits, bool suited) {
  const int lowest = std::countr_zero(rankBits);
  const int highest = 31 - std::countl_zero(rankBits);
  const bool straight = highest - lowest == 4;
  if (!suited) return straight ? 4 : 0;
  if (!straight) return 5;
  return highest == kRanks - 1 ? 9 : 8;
}

// Counts, for one hold, the draws of each final WinIndex as if no final hand
// were a flush: every multiset of drawn ranks once, weighted by the number
// of ways to draw it from the unseen cards.
class RankDraws {
 public:
  RankDraws(const std::array<std::uint8_t, kRanks>& unseen, const std::array<std::uint8_t, kRanks>& held,
            std::array<std::uint32_t, 10>& finalHands)
      : unseen_(unseen), counts_(held), finalHands_(finalHands) {}

  void Count(int cardsToDraw) { From(0, cardsToDraw, 1); }

 private:
  void From(int rank, int left, std::uint32_t ways) {
    if (left == 0) {
      finalHands_[RankOnlyWinIndex(counts_)] += ways;
      return;
    }
    if (rank == kRanks) return;
    From(rank + 1, left, ways);
    const int most = std::min<int>(left, unseen_[rank]);
    for (int taken = 1; taken <= most; ++taken) {
      ++counts_[rank];
      From(rank + 1, left - taken, ways * kChoose[unseen_[rank]][taken]);
    }
    counts_[rank] = static_cast<std::uint8_t>(counts_[rank] - most);
  }

  const std::array<std::uint8_t, kRanks>& unseen_;  // unseen cards of each rank
  std::array<std::uint8_t, kRanks> counts_;          // held plus drawn so far
  std::array<std::uint32_t, 10>& finalHands_;        // draws per final WinIndex
};

// Moves the draws that end as five cards of one suit from the index the
// rank-only count gave them to flush, straight flush or royal flush. `free`
// holds a bit per rank of the suit's unseen cards; `heldRanks` the held ones.
void CountSuitedDraws(std::uint32_t free, std::uint32_t heldRanks, int left,
                      std::array<std::uint32_t, 10>& finalHands) {
  if (left == 0) {
    --finalHands[DistinctRanksWinIndex(heldRanks, false)];
    ++finalHands[DistinctRanksWinIndex(heldRanks, true)];
    return;
  }
  while (std::popcount(free) >= left) {
    const std::uint32_t lowest = free & (~free + 1);
    free &= free - 1;
    CountSuitedDraws(free, heldRanks | lowest, left - 1, finalHands);
  }
}

}  // namespace

THoldAnalysis AnalyseHolds(const TFiveCards& cards, const TWinCredits& payTable, std::uint32_t bet) {
  THoldAnalysis analysis;
  std::array<Card, 5> dealt{};
  std::uint64_t seen = 0;
  for (std::size_t slot = 0; slot < 5; ++slot) {
    if (!ParseCard(cards[slot], dealt[slot])) return analysis;
    seen |= std::uint64_t{1} << (dealt[slot].suit * kRanks + dealt[slot].rank);
  }
  if (std::popcount(seen) != 5) return analysis;  // a card twice: no deal of this game

  std::array<std::uint8_t, kRanks> unseen;
  unseen.fill(kSuits);
  for (const Card& card : dealt) --unseen[card.rank];
  std::array<std::uint64_t, 10> pay{};
  for (std::size_t winIndex = 1; winIndex <= 9; ++winIndex) pay[winIndex] = std::uint64_t{payTable[winIndex]} * bet;

  for (int mask = 0; mask < HoldCount; ++mask) {
    THoldValue& value = analysis.holds[mask];
    std::array<std::uint8_t, kRanks> heldCounts{};
    std::uint32_t heldRanks = 0;
    int held = 0;
    int suit = -1;  // the one suit of all held cards, -2 when they differ
    for (int slot = 0; slot < 5; ++slot) {
      if ((mask >> slot & 1) == 0) continue;
      const Card& card = dealt[slot];
      ++heldCounts[card.rank];
      heldRanks |= 1u << card.rank;
      ++held;
      suit = suit == -1 || suit == card.suit ? card.suit : -2;
    }
    const int toDraw = 5 - held;
    RankDraws(unseen, heldCounts, value.finalHands).Count(toDraw);

    // Five of one suit: the held cards (distinct ranks) share it, or none is held.
    if (suit != -2 && std::popcount(heldRanks) == held) {
      for (int flushSuit = 0; flushSuit < kSuits; ++flushSuit) {
        if (suit >= 0 && flushSuit != suit) continue;
        std::uint32_t free = (1u << kRanks) - 1;
        for (const Card& card : dealt) {
          if (card.suit == flushSuit) free &= ~(1u << card.rank);
        }
        CountSuitedDraws(free, heldRanks, toDraw, value.finalHands);
      }
    }

    value.draws = kDrawsOf[toDraw];
    std::uint64_t total = 0;
    for (std::size_t winIndex = 1; winIndex <= 9; ++winIndex) total += value.finalHands[winIndex] * pay[winIndex];
    value.evNumerator = total * (EvDenominator / value.draws);
    value.ev = static_cast<double>(total) / value.draws;
  }

  // Highest value; on a tie more cards held, then the lowest differing slot held.
  const auto better = [&](int a, int b) {
    const THoldValue& x = analysis.holds[a];
    const THoldValue& y = analysis.holds[b];
    if (x.evNumerator != y.evNumerator) return x.evNumerator > y.evNumerator;
    if (std::popcount(unsigned(a)) != std::popcount(unsigned(b))) {
      return std::popcount(unsigned(a)) > std::popcount(unsigned(b));
    }
    const unsigned differing = unsigned(a ^ b);
    return differing != 0 && (unsigned(a) & differing & (~differing + 1)) != 0;
  };
  int best = 0;
  for (int mask = 1; mask < HoldCount; ++mask) {
    if (better(mask, best)) best = mask;
  }
  analysis.best = static_cast<THoldMask>(best);
  return analysis;
}

TWinCredits PayTableOf(const TPokerEngineCredits& credits) {
  return {{credits.Win1JacksOrBetter(), credits.Win2TwoPairs(), credits.Win3ThreeOfAKind(), credits.Win4Straight(),
           credits.Win5Flush(), credits.Win6FullHouse(), credits.Win7FourOfAKind(), credits.Win8StraightFlush(),
           credits.Win9RoyalFlush()}};
}

TBonusOdds BonusOdds(TCardCode reference) {
  const int rank = RankValue(reference);
  if (rank < 2 || rank > 14) return {};
  constexpr double kOthers = 51.0;
  return {4.0 * (14 - rank) / kOthers, 4.0 * (rank - 2) / kOthers, 3.0 / kOthers};
}
