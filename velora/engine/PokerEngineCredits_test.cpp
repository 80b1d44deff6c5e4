/*
 * Checks the money component by its stored values and by the exact order of its events. The
 * fixture turns every event into a short text in a log, and Given sets a starting state and
 * empties that log, so a test sees only what its own operation reports. Expected amounts follow
 * from the default settings: MaxBet 10, raise factor 2 and 100 start credits.
 */
#include "velora/engine/PokerEngineCredits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Records every event as "Bet=5", "Credits=95", "Hand=0" or "WinCredits@5"
// (the win column, by the bet factor it shows).
class CreditsTest : public ::testing::Test {
 protected:
  CreditsTest() {
    credits.OnBetChange = [this](TPokerEngineCredits&, std::uint32_t v) { log.push_back("Bet=" + std::to_string(v)); };
    credits.OnCreditsChange = [this](TPokerEngineCredits&, std::uint32_t v) {
      log.push_back("Credits=" + std::to_string(v));
    };
    credits.OnHandChange = [this](TPokerEngineCredits&, std::uint32_t v) { log.push_back("Hand=" + std::to_string(v)); };
    credits.OnWinCreditChange = [this](TPokerEngineCredits& sender, const TWinCredits& column) {
      EXPECT_EQ(&sender, &credits);
      // Jacks or better pays 1 per credit, so its entry equals the bet factor: 5 at bet 5, and 1
      // at bet 0.
      log.push_back("WinCredits@" + std::to_string(column[1]));
    };
  }

  // Puts the component in a state without recording it.
  void Given(std::uint32_t creditsValue, std::uint32_t bet, std::uint32_t hand = 0) {
    // Property writes send no events and leave the win column stale, so tests that read the column
    // must recompute it first. SetBet refuses 0 and anything above MaxBet, so such a bet would
    // leave the previous one in place.
    credits.SetCredits(creditsValue);
    credits.SetBet(bet);
    credits.SetHand(hand);
    log.clear();
  }

  TPokerEngineCredits credits;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// The event orders differ between operations and the window depends on each
// of them: the win column before the bet when the bet is chosen, the bet
// before the win column when a loss lowers it.
TEST_F(CreditsTest, EventOrdersOfEachOperation) {
  struct Case {
    const char* name;
    std::function<void(TPokerEngineCredits&)> operation;
    Log events;
    // Cases that leave this out start at bet 5; LimitBetToCredits needs 10, because a bet of 5
    // fits into 7 credits and would report nothing.
    std::uint32_t bet = 5;  // before the operation, with 7 credits and hand 20
  };
  // The numbers follow from 7 credits, bet 5 and hand 20: BetMax takes min(10, 7) = 7, PayBet
  // leaves 7 - 5 = 2, AddToHand makes 20 + 15 = 35, RaiseHand 20 * 2 = 40 and TakeHand 7 + 20 =
  // 27.
  const std::vector<Case> cases = {
      {"ClearCredits", [](auto& c) { c.ClearCredits(); }, {"WinCredits@1", "Bet=0", "Credits=0", "Hand=0"}},
      {"ResetForNewGame", [](auto& c) { c.ResetForNewGame(); },
       {"WinCredits@1", "Bet=1", "Credits=100", "Hand=0"}},
      {"BetMax", [](auto& c) { c.BetMax(); }, {"WinCredits@7", "Bet=7"}},
      {"BetOne", [](auto& c) { c.BetOne(); }, {"WinCredits@6", "Bet=6"}},
      {"PayBet", [](auto& c) { c.PayBet(); }, {"Credits=2"}},
      {"AddToHand", [](auto& c) { c.AddToHand(15); }, {"Hand=35"}},
      {"RaiseHand", [](auto& c) { c.RaiseHand(); }, {"Hand=40"}},
      {"ClearHand", [](auto& c) { c.ClearHand(); }, {"Hand=0"}},
      {"TakeHand", [](auto& c) { c.TakeHand(); }, {"Credits=27", "Hand=0"}},
      {"LimitBetToCredits", [](auto& c) { c.LimitBetToCredits(); }, {"Bet=7", "WinCredits@7"}, 10},
      {"ChangeCredits lowering the bet", [](auto& c) { c.ChangeCredits(3); },
       {"Bet=3", "WinCredits@3", "Credits=3"}},
      {"ChangeCredits above the bet", [](auto& c) { c.ChangeCredits(50); }, {"Credits=50"}},
      {"UpdateWinCredits", [](auto& c) { c.UpdateWinCredits(); }, {"WinCredits@5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one component, so the state is set again before each; ClearCredits, for one,
    // leaves bet 0 behind.
    Given(7, c.bet, 20);
    c.operation(credits);
    EXPECT_EQ(log, c.events);
  }
}

// 0 and 11 lie just outside the range and keep the old 4; 10 is the highest value accepted.
TEST_F(CreditsTest, BetAcceptsOnlyOneToMaxBet) {
  Given(100, 4);
  credits.SetBet(0);
  EXPECT_EQ(credits.Bet(), 4u);
  credits.SetBet(11);
  EXPECT_EQ(credits.Bet(), 4u);
  credits.SetBet(10);
  EXPECT_EQ(credits.Bet(), 10u);
  EXPECT_TRUE(log.empty()) << "property writes report nothing";
}

TEST_F(CreditsTest, BetOneCyclesWithinMaxBetAndCredits) {
  struct Case {
    std::uint32_t credits;
    std::vector<std::uint32_t> bets;  // after each press, from bet 1
  };
  // With 100 credits MaxBet ends the cycle, with 4 the credits do, with 10 both do at once. With a
  // single credit the bet stays at 1.
  for (const Case& c : {Case{100, {2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}}, Case{10, {2, 3, 4, 5, 6, 7, 8, 9, 10, 1}},
                        Case{4, {2, 3, 4, 1, 2}}, Case{1, {1, 1}}}) {
    SCOPED_TRACE(c.credits);
    Given(c.credits, 1);
    std::vector<std::uint32_t> bets;
    for (std::size_t i = 0; i < c.bets.size(); ++i) {
      credits.BetOne();
      bets.push_back(credits.Bet());
    }
    EXPECT_EQ(bets, c.bets);
  }
}

// Once the credits are the smaller limit, once MaxBet is.
TEST_F(CreditsTest, BetMaxIsTheLargestBetTheCreditsAllow) {
  Given(7, 1);
  credits.BetMax();
  EXPECT_EQ(credits.Bet(), 7u);
  Given(500, 1);
  credits.BetMax();
  EXPECT_EQ(credits.Bet(), 10u);
}

// Clearing leaves bet 0, where the column shows the plain pay table. At bet 5 each entry is five
// times that, such as 50 * 5 = 250 for a straight flush.
TEST_F(CreditsTest, WinColumnFollowsTheBet) {
  credits.ClearCredits();
  EXPECT_EQ(credits.WinCredits(), (TWinCredits{{1, 2, 3, 4, 6, 9, 25, 50, 250}}));

  Given(100, 5);
  credits.UpdateWinCredits();
  EXPECT_EQ(credits.WinCredits(), (TWinCredits{{5, 10, 15, 20, 30, 45, 125, 250, 1250}}));
  EXPECT_EQ(credits.WinCredit(1), 5u);
  EXPECT_EQ(credits.WinCredit(9), 1250u);

  // A changed pay table shows at the next recomputation, not before.
  credits.SetWin9RoyalFlush(800);
  EXPECT_EQ(credits.WinCredit(9), 1250u);
  credits.UpdateWinCredits();
  // 800 * 5 = 4000.
  EXPECT_EQ(credits.WinCredit(9), 4000u);
}

// 3 credits cannot cover bet 5, so the bet drops to 3 and the column with it. With 30 credits the
// call returns early and sends no event.
TEST_F(CreditsTest, LossLowersTheBetToTheCredits) {
  Given(3, 5);
  credits.LimitBetToCredits();
  EXPECT_EQ(credits.Bet(), 3u);
  EXPECT_EQ(credits.WinCredit(1), 3u);

  Given(30, 5);
  credits.LimitBetToCredits();
  EXPECT_EQ(credits.Bet(), 5u);
  EXPECT_TRUE(log.empty());
}

TEST_F(CreditsTest, ChangeCreditsBelowTheBetPaysAtTheLoweredBet) {
  Given(100, 8);
  credits.UpdateWinCredits();
  credits.ChangeCredits(2);
  EXPECT_EQ(credits.Credits(), 2u);
  EXPECT_EQ(credits.Bet(), 2u);
  // Two pairs pay 2 * 2 = 4 at the lowered bet, where the column computed at bet 8 held 16.
  EXPECT_EQ(credits.WinCredit(2), 4u);
}

// 20 doubles to 40, and taking it makes 80 + 40 = 120 and empties the hand.
TEST_F(CreditsTest, HandIsRaisedAndTaken) {
  Given(80, 1, 20);
  credits.RaiseHand();
  EXPECT_EQ(credits.Hand(), 40u);
  credits.TakeHand();
  EXPECT_EQ(credits.Credits(), 120u);
  EXPECT_EQ(credits.Hand(), 0u);
}

TEST_F(CreditsTest, NewGameAndClearSetTheirValues) {
  credits.SetStartCredits(250);
  Given(3, 7, 9);
  credits.ResetForNewGame();
  EXPECT_EQ(credits.Credits(), 250u);
  EXPECT_EQ(credits.Bet(), 1u);
  EXPECT_EQ(credits.Hand(), 0u);
  EXPECT_FALSE(credits.NoCredits());

  credits.ClearCredits();
  EXPECT_EQ(credits.Credits(), 0u);
  // Clearing sets bet 0, a value SetBet would refuse.
  EXPECT_EQ(credits.Bet(), 0u);
  EXPECT_EQ(credits.Hand(), 0u);
  EXPECT_TRUE(credits.NoCredits());
}

TEST_F(CreditsTest, PayBetNeverWrapsBelowZero) {
  // A game started from a save of 0 credits still has bet 1.
  credits.SetStartCredits(0);
  credits.ResetForNewGame();
  // Drops the events of the reset, so that only those of PayBet are compared.
  log.clear();
  credits.PayBet();
  // Only min(1, 0) = 0 is taken off; the event is still sent though the value stays the same.
  EXPECT_EQ(credits.Credits(), 0u);
  EXPECT_EQ(log, Log{"Credits=0"});
}

// Uses a fresh component without the fixture, so the values are those of the constructor.
TEST(CreditsPropertiesTest, DefaultsAndFixedTexts) {
  TPokerEngineCredits credits;
  EXPECT_EQ(credits.Bet(), 1u);
  EXPECT_EQ(credits.Credits(), 0u);
  EXPECT_EQ(credits.MaxBet(), 10u);
  EXPECT_EQ(credits.RaiseMultiply(), 2u);
  EXPECT_EQ(credits.StartCredits(), 100u);
  const std::vector<std::uint32_t> payTable = {
      credits.Win1JacksOrBetter(), credits.Win2TwoPairs(),    credits.Win3ThreeOfAKind(),
      credits.Win4Straight(),      credits.Win5Flush(),       credits.Win6FullHouse(),
      credits.Win7FourOfAKind(),   credits.Win8StraightFlush(), credits.Win9RoyalFlush()};
  EXPECT_EQ(payTable, (std::vector<std::uint32_t>{1, 2, 3, 4, 6, 9, 25, 50, 250}));

  credits.SetVersion("x");
  credits.SetVersionDate("y");
  EXPECT_EQ(credits.Version(), "1.0.1");
  EXPECT_EQ(credits.VersionDate(), "July 26, 2002");
}

}  // namespace
