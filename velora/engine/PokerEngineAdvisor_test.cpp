#include "velora/engine/PokerEngineAdvisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "velora/engine/PokerEngineCards.h"

namespace {

// The game's own pay table.
const TWinCredits kVeloraTable = {{1, 2, 3, 4, 6, 9, 25, 50, 250}};

// Card ids 0 to 51 are positions in OrderedDeck minus one.
TCardCode CodeOf(int id) { return OrderedDeck[static_cast<std::size_t>(id) + 1]; }

int IdOf(TCardCode code) { return TPokerEngineCards::CardImageIndexOf(code) - 1; }

// C(n, k) for n up to 52 and k up to 5.
const auto kChoose = [] {
  std::array<std::array<std::uint32_t, 6>, 53> table{};
  for (std::size_t n = 0; n <= 52; ++n) {
    table[n][0] = 1;
    for (std::size_t k = 1; k <= 5 && k <= n; ++k) table[n][k] = table[n - 1][k - 1] + (k < n ? table[n - 1][k] : 0);
  }
  return table;
}();

// The engine's evaluator on every five-card hand, kept in the
// colexicographic order of sorted card ids (the order of the loops below):
// CalcWinIndex runs once per hand instead of once per draw, which keeps the
// slow enumerations below quick enough for a test.
class EngineVerdicts {
 public:
  EngineVerdicts() {
    winIndex_.reserve(kChoose[52][5]);
    std::size_t misplaced = 0;  // hands whose Index is not their place in the order
    ForEveryHand([&](int a, int b, int c, int d, int e) {
      const int ids[5] = {a, b, c, d, e};
      misplaced += Index(ids) != winIndex_.size();
      winIndex_.push_back(CalcWinIndex({CodeOf(a), CodeOf(b), CodeOf(c), CodeOf(d), CodeOf(e)}));
    });
    EXPECT_EQ(misplaced, 0u);
  }

  // Calls visit(a, b, c, d, e) for every hand a < b < c < d < e, in order.
  template <typename Visit>
  static void ForEveryHand(Visit&& visit) {
    for (int e = 4; e < 52; ++e)
      for (int d = 3; d < e; ++d)
        for (int c = 2; c < d; ++c)
          for (int b = 1; b < c; ++b)
            for (int a = 0; a < b; ++a) visit(a, b, c, d, e);
  }

  // WinIndex of five distinct card ids in any order.
  std::uint8_t Of(std::array<int, 5> ids) const {
    std::sort(ids.begin(), ids.end());
    return winIndex_[Index(ids.data())];
  }
  // WinIndex of the hand visited `position`-th by ForEveryHand.
  std::uint8_t At(std::size_t position) const { return winIndex_[position]; }

 private:
  static std::size_t Index(const int* sorted) {
    return kChoose[sorted[0]][1] + kChoose[sorted[1]][2] + kChoose[sorted[2]][3] + kChoose[sorted[3]][4] +
           kChoose[sorted[4]][5];
  }

  std::vector<std::uint8_t> winIndex_;
};

const EngineVerdicts& Verdicts() {
  static const EngineVerdicts verdicts;
  return verdicts;
}

// The obvious way: for a hold, every combination of the unseen cards that
// fills the hand, each final hand ranked by the engine's evaluator.
struct SlowValue {
  std::array<std::uint32_t, 10> finalHands{};
  double ev = 0.0;
};

SlowValue SlowHoldValue(const std::array<int, 5>& dealt, int mask, const TWinCredits& table, std::uint32_t bet) {
  std::vector<int> unseen;
  for (int id = 0; id < 52; ++id) {
    if (std::find(dealt.begin(), dealt.end(), id) == dealt.end()) unseen.push_back(id);
  }
  std::array<int, 5> hand{};
  int held = 0;
  for (int slot = 0; slot < 5; ++slot) {
    if (mask >> slot & 1) hand[static_cast<std::size_t>(held++)] = dealt[static_cast<std::size_t>(slot)];
  }
  SlowValue value;
  std::uint64_t paid = 0;
  std::uint64_t draws = 0;
  // Draws in increasing order of the unseen list: combinations, no repeats.
  const auto draw = [&](auto&& self, int position, std::size_t from) -> void {
    if (position == 5) {
      const std::uint8_t winIndex = Verdicts().Of(hand);
      ++value.finalHands[winIndex];
      if (winIndex > 0) paid += std::uint64_t{table[winIndex]} * bet;
      ++draws;
      return;
    }
    for (std::size_t i = from; i < unseen.size(); ++i) {
      hand[static_cast<std::size_t>(position)] = unseen[i];
      self(self, position + 1, i + 1);
    }
  };
  draw(draw, held, 0);
  value.ev = static_cast<double>(paid) / static_cast<double>(draws);
  return value;
}

// The same counts another way, for many deals: every five-card hand of the
// deck is the draw of exactly one hold, the dealt cards it contains (the
// rest of it comes from the 47 unseen cards). One pass over all 2,598,960
// hands counts the final hands of all 32 holds.
std::array<SlowValue, HoldCount> SweepEveryHand(const std::array<int, 5>& dealt, const TWinCredits& table,
                                                std::uint32_t bet) {
  std::array<int, 52> slotBit{};
  for (std::size_t slot = 0; slot < 5; ++slot) slotBit[static_cast<std::size_t>(dealt[slot])] = 1 << slot;
  std::array<SlowValue, HoldCount> values{};
  std::size_t position = 0;
  EngineVerdicts::ForEveryHand([&](int a, int b, int c, int d, int e) {
    const int hold = slotBit[static_cast<std::size_t>(a)] | slotBit[static_cast<std::size_t>(b)] |
                     slotBit[static_cast<std::size_t>(c)] | slotBit[static_cast<std::size_t>(d)] |
                     slotBit[static_cast<std::size_t>(e)];
    ++values[static_cast<std::size_t>(hold)].finalHands[Verdicts().At(position++)];
  });
  for (int hold = 0; hold < HoldCount; ++hold) {
    SlowValue& value = values[static_cast<std::size_t>(hold)];
    std::uint64_t paid = 0;
    std::uint64_t draws = 0;
    for (std::size_t winIndex = 0; winIndex < 10; ++winIndex) {
      draws += value.finalHands[winIndex];
      if (winIndex > 0) paid += std::uint64_t{value.finalHands[winIndex]} * table[winIndex] * bet;
    }
    EXPECT_EQ(draws, kChoose[47][static_cast<std::size_t>(5 - std::popcount(unsigned(hold)))]);
    value.ev = static_cast<double>(paid) / static_cast<double>(draws);
  }
  return values;
}

std::array<int, 5> Ids(const TFiveCards& cards) {
  std::array<int, 5> ids{};
  for (std::size_t i = 0; i < 5; ++i) ids[i] = IdOf(cards[i]);
  return ids;
}

enum class Enumeration { UnseenCombinations, EveryHandOnce };

void ExpectSameAsSlowEnumeration(const TFiveCards& cards, const TWinCredits& table, std::uint32_t bet,
                                 Enumeration enumeration = Enumeration::UnseenCombinations) {
  const THoldAnalysis analysis = AnalyseHolds(cards, table, bet);
  const std::array<int, 5> dealt = Ids(cards);
  std::array<SlowValue, HoldCount> swept{};
  if (enumeration == Enumeration::EveryHandOnce) swept = SweepEveryHand(dealt, table, bet);
  for (int mask = 0; mask < HoldCount; ++mask) {
    const SlowValue slow = enumeration == Enumeration::EveryHandOnce ? swept[static_cast<std::size_t>(mask)]
                                                                     : SlowHoldValue(dealt, mask, table, bet);
    const THoldValue& fast = analysis.holds[static_cast<std::size_t>(mask)];
    SCOPED_TRACE(std::string(cards[0]) + " " + std::string(cards[1]) + " " + std::string(cards[2]) + " " +
                 std::string(cards[3]) + " " + std::string(cards[4]) + " hold " + std::to_string(mask));
    EXPECT_EQ(fast.finalHands, slow.finalHands);
    EXPECT_NEAR(fast.ev, slow.ev, 1e-9);
    EXPECT_NEAR(static_cast<double>(fast.evNumerator) / EvDenominator, slow.ev, 1e-9);
  }
  // The best hold has no rival above it.
  for (const THoldValue& value : analysis.holds) EXPECT_LE(value.evNumerator, analysis.holds[analysis.best].evNumerator);
}

THoldMask Hold(std::initializer_list<int> slots) {
  THoldMask mask = 0;
  for (int slot : slots) mask = static_cast<THoldMask>(mask | 1 << (slot - 1));
  return mask;
}

TEST(PokerEngineAdvisor, HandsOfNoteAgreeWithTheSlowEnumerationAndPickTheKnownBestHold) {
  struct Case {
    const char* what;
    TFiveCards cards;
    THoldMask best;
  };
  const Case cases[] = {
      {"a dealt royal", {"TS", "JS", "QS", "KS", "AS"}, Hold({1, 2, 3, 4, 5})},
      {"four to a royal with a pair of kings", {"TH", "KS", "JH", "QH", "KH"}, Hold({1, 3, 4, 5})},
      {"a low pair against four to a flush", {"4H", "4S", "8H", "JH", "2H"}, Hold({1, 3, 4, 5})},
      {"nothing worth keeping: discard all five", {"2C", "9D", "4H", "7S", "3D"}, Hold({})},
      {"a pair of jacks", {"JD", "JC", "5H", "8S", "2D"}, Hold({1, 2})},
      {"a dealt full house", {"7C", "7D", "KH", "7S", "KC"}, Hold({1, 2, 3, 4, 5})},
      {"a low ace: A-2-3-4-5 is no straight", {"AH", "2S", "3D", "4C", "5H"}, Hold({1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameAsSlowEnumeration(c.cards, kVeloraTable, 1);
    EXPECT_EQ(AnalyseHolds(c.cards, kVeloraTable, 1).best, c.best);
  }
}

TEST(PokerEngineAdvisor, BothSlowEnumerationsAgree) {
  const TFiveCards cards = {"9C", "TC", "2D", "QC", "9H"};
  const std::array<SlowValue, HoldCount> swept = SweepEveryHand(Ids(cards), kVeloraTable, 1);
  for (int mask : {0, 1, 5, 17, 31}) {
    EXPECT_EQ(swept[static_cast<std::size_t>(mask)].finalHands,
              SlowHoldValue(Ids(cards), mask, kVeloraTable, 1).finalHands);
  }
}

TEST(PokerEngineAdvisor, SeededRandomDealsAgreeWithTheSlowEnumeration) {
  std::mt19937 random(20'020'909);
  std::uniform_int_distribution<std::uint32_t> bets(1, 10);
  // Another table, too: the advisor is not tied to the game's.
  const TWinCredits other = {{1, 2, 3, 4, 5, 8, 25, 50, 800}};
  for (int deal = 0; deal < 200; ++deal) {
    std::array<int, 52> deck{};
    for (int id = 0; id < 52; ++id) deck[static_cast<std::size_t>(id)] = id;
    std::shuffle(deck.begin(), deck.end(), random);
    const TFiveCards cards = {CodeOf(deck[0]), CodeOf(deck[1]), CodeOf(deck[2]), CodeOf(deck[3]), CodeOf(deck[4])};
    ExpectSameAsSlowEnumeration(cards, deal % 4 == 3 ? other : kVeloraTable, bets(random),
                                Enumeration::EveryHandOnce);
    if (HasFailure()) return;  // one hand's report is enough
  }
}

TEST(PokerEngineAdvisor, ValuesScaleWithTheBetAndFollowThePayTable) {
  const TFiveCards cards = {"TH", "KS", "JH", "QH", "KH"};
  const THoldAnalysis one = AnalyseHolds(cards, kVeloraTable, 1);
  const THoldAnalysis five = AnalyseHolds(cards, kVeloraTable, 5);
  for (int mask = 0; mask < HoldCount; ++mask) {
    EXPECT_EQ(five.holds[mask].evNumerator, 5 * one.holds[mask].evNumerator);
  }
  // Four to the royal: the ace of hearts (royal), the nine (straight flush),
  // seven more hearts (flush), three aces and three nines (straight), three
  // jacks, three queens and two kings (jacks or better): 374 credits over 47.
  EXPECT_NEAR(one.holds[Hold({1, 3, 4, 5})].ev, 374.0 / 47.0, 1e-12);

  TWinCredits royalOnly{};
  royalOnly[9] = 4000;
  EXPECT_NEAR(AnalyseHolds(cards, royalOnly, 1).holds[Hold({1, 3, 4, 5})].ev, 4000.0 / 47.0, 1e-12);
}

TEST(PokerEngineAdvisor, TiesGoToMoreCardsHeldThenToTheLeftmostSlots) {
  // Nothing pays: every hold is worth 0, and the rule alone decides.
  const TWinCredits nothing{};
  EXPECT_EQ(AnalyseHolds({"2C", "9D", "4H", "7S", "3D"}, nothing, 1).best, Hold({1, 2, 3, 4, 5}));
  TWinCredits royalOnly{};
  royalOnly[9] = 250;
  // Only a royal pays: the ace of hearts and the ace of spades are each worth
  // one royal in C(47, 4) draws, more than anything else. The leftmost wins.
  const THoldAnalysis aces = AnalyseHolds({"2C", "AH", "3D", "AS", "4C"}, royalOnly, 1);
  EXPECT_EQ(aces.holds[Hold({2})].evNumerator, aces.holds[Hold({4})].evNumerator);
  EXPECT_EQ(aces.best, Hold({2}));
  EXPECT_EQ(AnalyseHolds({"2C", "AS", "3D", "AH", "4C"}, royalOnly, 1).best, Hold({2}));
}

TEST(PokerEngineAdvisor, CardsThatAreNoDealGiveAnEmptyAnalysis) {
  for (const TFiveCards& cards : {TFiveCards{"AH", "AH", "3D", "4C", "5H"}, TFiveCards{"AH", "1S", "3D", "4C", "5H"},
                                  TFiveCards{"AH", "2X", "3D", "4C", "5H"}, TFiveCards{"", "2S", "3D", "4C", "5H"}}) {
    const THoldAnalysis analysis = AnalyseHolds(cards, kVeloraTable, 1);
    EXPECT_EQ(analysis.best, 0);
    EXPECT_EQ(analysis.holds[31].draws, 0u);
  }
}

TEST(PokerEngineAdvisor, BonusOddsCountTheFiftyOneOtherCards) {
  for (int id = 0; id < 52; ++id) {
    const TCardCode reference = CodeOf(id);
    int higher = 0, lower = 0, push = 0;
    for (int other = 0; other < 52; ++other) {
      if (other == id) continue;
      higher += CompareBonus(reference, CodeOf(other), TBonus::Higher) == BonusWin;
      lower += CompareBonus(reference, CodeOf(other), TBonus::Lower) == BonusWin;
      push += CompareBonus(reference, CodeOf(other), TBonus::Higher) == BonusPush;
    }
    const TBonusOdds odds = BonusOdds(reference);
    EXPECT_NEAR(odds.higherWins, higher / 51.0, 1e-12) << reference;
    EXPECT_NEAR(odds.lowerWins, lower / 51.0, 1e-12) << reference;
    EXPECT_NEAR(odds.push, push / 51.0, 1e-12) << reference;
  }
  EXPECT_EQ(BonusOdds("AS").higherWins, 0.0);
  EXPECT_NEAR(BonusOdds("2D").higherWins, 48.0 / 51.0, 1e-12);
  EXPECT_NEAR(BonusOdds("7C").lowerWins, 20.0 / 51.0, 1e-12);
}

TEST(PokerEngineAdvisor, PayTableOfReadsTheCreditsComponent) {
  TPokerEngineCredits credits;
  credits.SetWin9RoyalFlush(800);
  credits.SetWin5Flush(5);
  EXPECT_EQ(PayTableOf(credits), (TWinCredits{{1, 2, 3, 4, 5, 9, 25, 50, 800}}));
}

}  // namespace
