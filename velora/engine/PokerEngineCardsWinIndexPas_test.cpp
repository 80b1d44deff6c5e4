#include "velora/engine/PokerEngineCardsWinIndexPas.h"

#include <gtest/gtest.h>

namespace {

struct HandCase {
  TFiveCards cards;
  std::uint8_t winIndex;
};

class CalcWinIndexTest : public ::testing::TestWithParam<HandCase> {};

TEST_P(CalcWinIndexTest, RanksTheHand) {
  const HandCase& c = GetParam();
  EXPECT_EQ(CalcWinIndex(c.cards), c.winIndex)
      << c.cards[0] << " " << c.cards[1] << " " << c.cards[2] << " " << c.cards[3] << " " << c.cards[4];
}

INSTANTIATE_TEST_SUITE_P(
    Hands, CalcWinIndexTest,
    ::testing::Values(
        // Nothing, and pairs below jacks.
        HandCase{{"2H", "5S", "9D", "JC", "KH"}, 0},
        HandCase{{"TH", "TS", "2D", "4C", "7H"}, 0},
        // The ace is only high: no wheel straight, no wheel straight flush.
        HandCase{{"AH", "2S", "3D", "4C", "5H"}, 0},
        HandCase{{"AH", "2H", "3H", "4H", "5H"}, 5},
        HandCase{{"QH", "KS", "AD", "2C", "3H"}, 0},
        // Jacks or better, wherever the pair sits.
        HandCase{{"JH", "2S", "JD", "4C", "7H"}, 1},
        HandCase{{"2H", "3S", "5D", "AC", "AH"}, 1},
        // Two pairs beat the jacks they contain.
        HandCase{{"JH", "JS", "4D", "4C", "9H"}, 2},
        HandCase{{"2H", "2S", "4D", "4C", "9H"}, 2},
        // Three of a kind versus full house.
        HandCase{{"KH", "KS", "KD", "7C", "2H"}, 3},
        HandCase{{"KH", "KS", "KD", "7C", "7H"}, 6},
        HandCase{{"3H", "3S", "3D", "QC", "QH"}, 6},
        // Straights in any order, up to the ace.
        HandCase{{"6H", "3S", "5D", "4C", "7H"}, 4},
        HandCase{{"TS", "JH", "QS", "KS", "AS"}, 4},
        // Flush versus straight flush versus royal flush.
        HandCase{{"2D", "7D", "9D", "JD", "KD"}, 5},
        HandCase{{"9D", "TD", "JD", "QD", "KD"}, 8},
        HandCase{{"2C", "3C", "4C", "5C", "6C"}, 8},
        HandCase{{"TS", "JS", "QS", "KS", "AS"}, 9},
        HandCase{{"AH", "KH", "QH", "JH", "TH"}, 9},
        // Four of a kind is neither two pairs nor a full house.
        HandCase{{"AH", "AS", "AD", "AC", "2H"}, 7},
        HandCase{{"5H", "5S", "5D", "5C", "KH"}, 7}));

TEST(WinIndexTests, EachTestOnItsOwn) {
  const TFiveCards fullHouse = {"KH", "KS", "KD", "7C", "7H"};
  EXPECT_TRUE(IsJacksOrBetter(fullHouse));
  EXPECT_FALSE(IsTwoPairs(fullHouse));
  EXPECT_TRUE(IsThreeOfAKind(fullHouse));
  EXPECT_TRUE(IsFullHouse(fullHouse));

  const TFiveCards four = {"JH", "JS", "JD", "JC", "2H"};
  EXPECT_TRUE(IsJacksOrBetter(four));
  EXPECT_FALSE(IsTwoPairs(four));
  EXPECT_FALSE(IsThreeOfAKind(four));
  EXPECT_TRUE(IsFourOfAKind(four));

  const TFiveCards lowStraightFlush = {"2C", "3C", "4C", "5C", "6C"};
  EXPECT_TRUE(IsStraightFlush(lowStraightFlush));
  EXPECT_FALSE(IsRoyalFlush(lowStraightFlush));
}

TEST(WinIndexTests, MalformedCodesCountForNothing) {
  // Out-of-table codes must not index past the rank counters.
  EXPECT_EQ(CalcWinIndex({"", "1H", "ZZ", "0S", "X"}), 0);
  EXPECT_EQ(CalcWinIndex({"", "", "", "", ""}), 0);
}

TEST(RankValueTest, ReadsTheFirstCharacter) {
  EXPECT_EQ(RankValue("2H"), 2);
  EXPECT_EQ(RankValue("9C"), 9);
  EXPECT_EQ(RankValue("TD"), 10);
  EXPECT_EQ(RankValue("JS"), 11);
  EXPECT_EQ(RankValue("QH"), 12);
  EXPECT_EQ(RankValue("KC"), 13);
  EXPECT_EQ(RankValue("AH"), 14);
  EXPECT_EQ(RankValue(""), 0);
  EXPECT_EQ(RankValue("XH"), 0);
}

struct BonusCase {
  TCardCode reference;
  TCardCode player;
  TBonus guess;
  std::uint8_t result;
};

class CompareBonusTest : public ::testing::TestWithParam<BonusCase> {};

TEST_P(CompareBonusTest, JudgesTheGuess) {
  const BonusCase& c = GetParam();
  EXPECT_EQ(CompareBonus(c.reference, c.player, c.guess), c.result)
      << c.reference << " vs " << c.player << (c.guess == TBonus::Higher ? " higher" : " lower");
}

INSTANTIATE_TEST_SUITE_P(
    Guesses, CompareBonusTest,
    ::testing::Values(
        BonusCase{"7H", "9S", TBonus::Higher, BonusWin},
        BonusCase{"7H", "7S", TBonus::Higher, BonusPush},
        BonusCase{"7H", "5S", TBonus::Higher, BonusLose},
        BonusCase{"7H", "9S", TBonus::Lower, BonusLose},
        BonusCase{"7H", "7C", TBonus::Lower, BonusPush},
        BonusCase{"7H", "5S", TBonus::Lower, BonusWin},
        // The ace is high: higher than an ace can only push or lose.
        BonusCase{"AH", "AS", TBonus::Higher, BonusPush},
        BonusCase{"AH", "KS", TBonus::Higher, BonusLose},
        BonusCase{"2H", "AS", TBonus::Higher, BonusWin},
        // Lower than a two likewise.
        BonusCase{"2H", "2D", TBonus::Lower, BonusPush},
        BonusCase{"2H", "3D", TBonus::Lower, BonusLose},
        // Face cards against ten: ranks, not characters, decide.
        BonusCase{"TH", "JS", TBonus::Higher, BonusWin},
        BonusCase{"QH", "KS", TBonus::Lower, BonusLose}));

}  // namespace
