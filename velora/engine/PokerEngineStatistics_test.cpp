/*
 * Checks the statistics counters, their text form and the refusal of damaged text. All three tests
 * start from the same small set of hands, whose totals can be worked out by hand, and the damaged
 * texts are made by changing one spot in its valid text.
 */
#include "velora/engine/PokerEngineStatistics.h"

#include <gtest/gtest.h>

#include <string>

#include "velora/engine/PokerEngineAdvisor.h"

namespace {

// Three hands with bets 5 + 5 + 10 = 20 and pays 0 + 10 + 2500 = 2510. The royal's 2500 is doubled
// in a bonus round and the resulting 5000 is then lost, so the bonus net is -2500.
TGameStatistics SomeHands() {
  TGameStatistics statistics;
  statistics.RecordHand(5, 0, 0, EvDenominator);  // a loss, one credit given up
  statistics.RecordHand(5, 2, 10, 0);                 // two pairs with the best hold
  statistics.RecordHand(10, 9, 2500, 0);              // a royal
  statistics.RecordBonusWin(2500);
  statistics.RecordBonusLoss(5000);
  return statistics;
}

TEST(PokerEngineStatistics, RecordingAddsUpHandsBetsWinsAndBonusRounds) {
  const TGameStatistics statistics = SomeHands();
  EXPECT_EQ(statistics.handsPlayed, 3u);
  EXPECT_EQ(statistics.creditsBet, 20u);
  EXPECT_EQ(statistics.creditsWonByHands, 2510u);
  EXPECT_EQ(statistics.finalHands[0], 1u);
  EXPECT_EQ(statistics.finalHands[2], 1u);
  EXPECT_EQ(statistics.finalHands[9], 1u);
  EXPECT_EQ(statistics.bestHolds, 2u);
  EXPECT_DOUBLE_EQ(statistics.EvGivenUp(), 1.0);
  EXPECT_EQ(statistics.BonusNet(), -2500);
  // (2510 - 2500) won for 20 bet.
  EXPECT_DOUBLE_EQ(statistics.ReturnPercent(), 50.0);
  EXPECT_EQ(TGameStatistics().ReturnPercent(), 0.0);
}

// The comparison covers every counter, and an empty result never equals a value, so a refused text
// fails here too.
TEST(PokerEngineStatistics, TheFileTextReadsBackAsWritten) {
  const TGameStatistics statistics = SomeHands();
  EXPECT_EQ(ParseStatistics(FormatStatistics(statistics)), statistics);
  EXPECT_EQ(ParseStatistics(FormatStatistics(TGameStatistics())), TGameStatistics());
}

TEST(PokerEngineStatistics, DamagedTextIsRefused) {
  const std::string good = FormatStatistics(SomeHands());
  // Changes the first match only. The text in from must occur in good, otherwise replace throws.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each case breaks one rule, such as four final hands against three played. The noise case gives
  // its length because it contains a zero byte, at which a plain C string would end.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another format", replace("velora statistics 1", "velora statistics 2")},
      {"cut short", good.substr(0, good.size() / 2)},
      {"a line missing", replace("best-holds 2\n", "")},
      {"a line twice", good + "hands 3\n"},
      {"an unknown line", good + "jackpots 1\n"},
      {"not a number", replace("bet 20", "bet twenty")},
      {"a negative number", replace("bet 20", "bet -20")},
      {"too large a number", replace("bet 20", "bet 99999999999999999999")},
      {"final hands that do not add up to the hands", replace("final-9 1", "final-9 2")},
      {"more best holds than hands", replace("best-holds 2", "best-holds 4")},
      {"binary noise", std::string("velora statistics 1\n\0\xff\x01", 23)},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ParseStatistics(c.text).has_value()) << c.what;
  }
}

}  // namespace
