/*
 * Drives the game controller through whole hands and bonus rounds with real cards, credits and
 * panel, a clock set by hand and a timer fired by hand. Handlers on all four components append
 * short entries to one log, and the tests compare it with the exact order of events. Since a deal
 * depends on the clock alone, the Play helpers ask ClockWhere for a time that gives the cards they
 * want and set the clock to it before they deal or reveal. They clear the log just before their
 * last step, so a test reads what that step caused. A pause ends only when a test fires the timer
 * or starts a new game.
 */
#include "velora/engine/PokerEngineIII.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "velora/engine/EngineTestFakes.h"

namespace {

using Log = std::vector<std::string>;

// A clock time at which a fresh deck, shuffled from the ordered deck, gives
// what `wanted` looks for. The search runs the real shuffle on a scratch
// component, so the chosen time plays out the same way on the table.
std::uint32_t ClockWhere(std::uint8_t timesToShuffle, const std::function<bool(TPokerEngineCards&)>& wanted) {
  // Each time gets its own scratch component, so no shuffle builds on a deck left by the try
  // before. timesToShuffle must match the cards on the table, or the time found could give other
  // cards there.
  for (std::uint32_t now = 0; now < 200'000; ++now) {
    FakeEngineClock clock;
    clock.now = now;
    TPokerEngineCards scratch(clock);
    scratch.SetHowToShuffle(TShuffle::Card2HtoAC);
    scratch.SetTimesToShuffle(timesToShuffle);
    if (wanted(scratch)) return now;
  }
  // This failure does not stop the test: the caller goes on at time 0 with whatever cards that
  // gives, so later checks may fail as well. Read this message first.
  ADD_FAILURE() << "no clock time gives the wanted cards";
  return 0;
}

// The four components wired as the window wires them, with every event
// recorded in one log, a hand-set clock and a hand-fired timer.
class GameTest : public ::testing::Test {
 protected:
  GameTest() : game(MakeTimer()) {
    cards.SetHowToShuffle(TShuffle::Card2HtoAC);  // each deal depends on the clock alone
    game.SetCards(&cards);
    game.SetCredits(&credits);
    game.SetButtonsAndLights(&panel);
    // Above the three rounds in a row that the longest test plays, so the limit shows only in the
    // test that sets its own.
    game.SetMaxBonusTimes(10);

    cards.OnCardChange = [this](TPokerEngineCards&, const TCards&, const TCards&, const TCardImageIndex&) {
      log.push_back("Cards");
    };
    credits.OnBetChange = [this](TPokerEngineCredits&, std::uint32_t v) { log.push_back("Bet=" + std::to_string(v)); };
    credits.OnCreditsChange = [this](TPokerEngineCredits&, std::uint32_t v) {
      log.push_back("Credits=" + std::to_string(v));
    };
    credits.OnHandChange = [this](TPokerEngineCredits&, std::uint32_t v) { log.push_back("Hand=" + std::to_string(v)); };
    // column[1] is the pay of win index 1, which equals the bet, so the entry shows which bet's
    // column is displayed: bet 7 logs WinCredits@7. At bet 0 the column of bet 1 is shown, hence
    // WinCredits@1 after a reset.
    credits.OnWinCreditChange = [this](TPokerEngineCredits&, const TWinCredits& column) {
      log.push_back("WinCredits@" + std::to_string(column[1]));
    };
    // FlagsOn lists the numbers of the flags that are set: L:8,9 means those two lights and no
    // others, and a bare L: means all dark.
    panel.OnLightsChange = [this](TPokerEngineButtonsAndLights&, const TLights& l) { log.push_back("L:" + FlagsOn(l)); };
    panel.OnEnabledButtonsChange = [this](TPokerEngineButtonsAndLights&, const TEnabledButtons& b) {
      log.push_back("B:" + FlagsOn(b));
    };
    game.OnNewGame = [this](TPokerEngineIII& sender) {
      EXPECT_EQ(&sender, &game);
      log.push_back("NewGame");
    };
    game.OnGameOver = [this](TPokerEngineIII&) { log.push_back("GameOver"); };
    game.OnPush = [this](TPokerEngineIII&) { log.push_back("Push"); };
    game.OnLose = [this](TPokerEngineIII&, bool bonus) { log.push_back(bonus ? "Lose(bonus)" : "Lose"); };
    game.OnWin = [this](TPokerEngineIII&, std::uint8_t winIndex, std::uint32_t winCredits, bool bonus) {
      log.push_back("Win(" + std::to_string(winIndex) + "," + std::to_string(winCredits) + (bonus ? ",bonus)" : ")"));
    };
  }

  std::unique_ptr<EngineTimer> MakeTimer() {
    auto owned = std::make_unique<FakeEngineTimer>();
    // Keeps a plain pointer before the ownership passes to the game, so the tests can still
    // inspect and fire the timer; it is valid as long as the game lives.
    timer = owned.get();
    return owned;
  }

  // A new game with `startCredits` and the bet stepped up to `bet`.
  void StartGame(std::uint32_t startCredits = 100, std::uint32_t bet = 1) {
    // NewGame leaves the bet at 1 and BetOne steps it up, so bet must be a value the cycle reaches
    // with these credits, from 1 to 10. With any other the loop would not end.
    credits.SetStartCredits(startCredits);
    game.NewGame();
    while (credits.Bet() != bet) game.BetOne();
    log.clear();
  }

  // Deals a hand whose five dealt cards rank `winIndex`, holds all five and
  // draws, so the hand keeps that rank.
  void PlayHeldHand(std::uint8_t winIndex) {
    // The search deals on the scratch cards just as DealDraw does on the table, so the clock has
    // to be set before the deal. Holding all five then makes the draw settle the rank that was
    // searched for.
    clock.now = ClockWhere(cards.TimesToShuffle(), [winIndex](TPokerEngineCards& c) {
      c.DealCards();
      return c.GetWinIndex() == winIndex;
    });
    game.DealDraw();
    for (std::uint8_t slot = 1; slot <= 5; ++slot) game.CardClick(slot);
    log.clear();
    game.DealDraw();
  }

  // Deals and draws without holding, ending with no paying hand.
  void PlayLosingHand() {
    // No slot is clicked on the table, so the search also draws with nothing held; the rank that
    // counts is the one after the draw, not the dealt one.
    clock.now = ClockWhere(cards.TimesToShuffle(), [](TPokerEngineCards& c) {
      c.DealCards();
      c.DrawCards();
      return c.GetWinIndex() == 0;
    });
    game.DealDraw();
    log.clear();
    game.DealDraw();
  }

  // One bonus round: raise, reveal bonus card 6, guess higher, pick card 1,
  // with the cards arranged to give `result`.
  void PlayBonusRound(std::uint8_t result) {
    // The clock is set after Raise, so the reveal and the pick are the steps that run at the time
    // found. The slots clicked below must be the same 6 and 1 as in the search, and the guess must
    // be higher, or the result could differ.
    game.Raise();
    clock.now = ClockWhere(cards.TimesToShuffle(), [result](TPokerEngineCards& c) {
      c.StartBonusCards();
      c.CardClick(6);
      c.CardClick(1);
      return c.CompareBonusCards() == result;  // the guess is Higher by default
    });
    game.CardClick(6);
    game.ChooseGuess(true);
    log.clear();
    game.CardClick(1);
  }

  // Control numbers in the expected texts: 1 to 5 are the card slots, 6 and 7 the bonus cards, 8
  // raise, 9 take, 10 and 11 the bet buttons, 12 deal or draw, 13 higher and 14 lower.
  std::string Enabled() const { return FlagsOn(panel.EnabledButtons()); }

  // Position of `entry` in the log; fails the test when it is missing.
  std::size_t At(const std::string& entry) const {
    const auto found = std::find(log.begin(), log.end(), entry);
    // An ASSERT would need a function returning void, so a missing entry fails here and the caller
    // still gets log.size() as its position.
    EXPECT_NE(found, log.end()) << entry << " missing";
    return static_cast<std::size_t>(found - log.begin());
  }

  // Members are destroyed in reverse order, so the clock outlives the cards built on it, and the
  // components outlive the game that points to them.
  FakeEngineClock clock;
  TPokerEngineCards cards{clock};
  TPokerEngineCredits credits;
  TPokerEngineButtonsAndLights panel;
  // Must stay declared before game: MakeTimer sets it while game is being initialised, and if it
  // came later its own nullptr initialiser would wipe the pointer.
  FakeEngineTimer* timer = nullptr;  // owned by the game
  TPokerEngineIII game;
  Log log;  // every event of the four components, in order
};

TEST_F(GameTest, ResetAllClearsEverything) {
  game.ResetAll();
  EXPECT_EQ(log, (Log{"L:", "B:", "Cards", "WinCredits@1", "Bet=0", "Credits=0", "Hand=0"}));
}

// The log is not cleared here, so it shows that a new game first runs the full reset, then sets up
// the idle controls and the credits, and fires NewGame last, when everything is in place.
TEST_F(GameTest, NewGameStartsWithStartCredits) {
  credits.SetStartCredits(250);
  game.NewGame();
  EXPECT_EQ(log, (Log{"L:", "B:", "Cards", "WinCredits@1", "Bet=0", "Credits=0", "Hand=0", "L:10,11,12",
                      "B:10,11,12", "WinCredits@1", "Bet=1", "Credits=250", "Hand=0", "NewGame"}));
  EXPECT_TRUE(game.AwaitingDeal());
  EXPECT_EQ(cards.Deck(), OrderedDeck);
}

// From bet 1, nine presses reach 10, the tenth wraps to 1 and the eleventh gives 2. The credits
// stay at 100 because a bet is paid at the deal, not when it is chosen.
TEST_F(GameTest, BetOneCyclesAndWraps) {
  StartGame();
  std::vector<std::uint32_t> bets;
  for (int press = 0; press < 11; ++press) {
    game.BetOne();
    bets.push_back(credits.Bet());
  }
  EXPECT_EQ(bets, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 1, 2}));
  EXPECT_EQ(credits.Credits(), 100u);
  EXPECT_EQ(Enabled(), "10,11,12");
}

TEST_F(GameTest, BetMaxDealsAtOnceWhenAsked) {
  StartGame();
  game.BetMax();
  EXPECT_EQ(credits.Bet(), 10u);
  EXPECT_EQ(credits.Credits(), 90u);
  EXPECT_FALSE(game.AwaitingDeal());
  EXPECT_EQ(Enabled(), "1,2,3,4,5,12");
  // One call covers both steps: the first two entries are the bet, the rest the deal, which takes
  // 100 - 10 = 90.
  EXPECT_EQ(log, (Log{"WinCredits@10", "Bet=10", "Credits=90", "Cards", "L:12", "B:1,2,3,4,5,12"}));
}

// Seven credits cap the bet at 7 instead of 10, and without the deal nothing is paid yet.
TEST_F(GameTest, BetMaxOnlyBetsWhenNotDealing) {
  game.SetDealAfterBetMax(false);
  StartGame(7);
  game.BetMax();
  EXPECT_EQ(credits.Bet(), 7u);
  EXPECT_EQ(credits.Credits(), 7u);
  EXPECT_TRUE(game.AwaitingDeal());
  EXPECT_EQ(log, (Log{"WinCredits@7", "Bet=7"}));
}

TEST_F(GameTest, DealPaysTheBet) {
  StartGame(100, 3);
  game.DealDraw();
  EXPECT_EQ(log, (Log{"Credits=97", "Cards", "L:12", "B:1,2,3,4,5,12"}));
  EXPECT_EQ(credits.Bet(), 3u);
}

// Each toggle sends the whole set of lights, not just the one that changed. The enabled controls
// stay the same, so no B: entry appears.
TEST_F(GameTest, HoldsLightAndRelease) {
  StartGame();
  game.DealDraw();
  log.clear();
  game.CardClick(2);
  EXPECT_TRUE(cards.Held(2));
  EXPECT_EQ(log, (Log{"L:2,12"}));
  game.CardClick(4);
  game.CardClick(2);
  EXPECT_FALSE(cards.Held(2));
  EXPECT_EQ(log, (Log{"L:2,12", "L:2,4,12", "L:4,12"}));
  EXPECT_EQ(Enabled(), "1,2,3,4,5,12");

  log.clear();
  game.CardClick(0);
  game.CardClick(8);
  EXPECT_TRUE(log.empty());
}

TEST_F(GameTest, DrawWithAllFiveHeldKeepsTheHand) {
  StartGame();
  PlayHeldHand(0);
  EXPECT_EQ(log.front(), "Cards");
  // No slot received a new card, and the next card to come is still the sixth, right after the
  // five dealt.
  EXPECT_EQ(cards.Update(), TCards{});
  EXPECT_EQ(cards.DeckPosition(), 6);
  EXPECT_EQ(log, (Log{"Cards", "L:10,11,12", "B:10,11,12", "Lose"}));
}

// The pay of 5 waits in the hand, so the credits stay at 100 - 5 = 95 until it is taken.
TEST_F(GameTest, PayingDrawAnnouncesTheWinBeforeTheHandShowsIt) {
  StartGame(100, 5);
  PlayHeldHand(1);
  EXPECT_EQ(log, (Log{"Cards", "L:8,9", "B:8,9", "Win(1,5)", "Hand=5"}));
  EXPECT_EQ(credits.Credits(), 95u);
  EXPECT_EQ(game.BonusTimes(), 0);
  EXPECT_TRUE(game.AwaitingDeal());
}

TEST_F(GameTest, PayFollowsThePayTableAndBet) {
  StartGame(100, 2);
  PlayHeldHand(3);
  // Win index 3 pays 3 per credit, so a bet of 2 gives 6.
  EXPECT_LT(At("Win(3,6)"), At("Hand=6"));
}

// Of 8 credits 5 are bet and lost, and the bet drops to the 3 that remain. With credits left there
// is no pause.
TEST_F(GameTest, LosingDrawLowersTheBetToTheCredits) {
  StartGame(8, 5);
  PlayLosingHand();
  EXPECT_EQ(log, (Log{"Cards", "L:10,11,12", "B:10,11,12", "Lose", "Bet=3", "WinCredits@3"}));
  EXPECT_EQ(credits.Credits(), 3u);
  EXPECT_FALSE(timer->IsActive());
}

TEST_F(GameTest, GameOverComesAfterThePause) {
  StartGame(1);
  PlayLosingHand();
  // The controls go dark before the pause starts; as the controller checks no phase itself, this
  // is what keeps the player from acting during it.
  EXPECT_EQ(log, (Log{"Cards", "L:10,11,12", "B:10,11,12", "Lose", "Bet=0", "WinCredits@1", "L:", "B:"}));
  EXPECT_TRUE(timer->IsActive());
  EXPECT_EQ(timer->Interval(), 1000);

  log.clear();
  ASSERT_TRUE(timer->Fire());
  EXPECT_FALSE(timer->IsActive());
  // The handler announces the end first and then runs the same steps as ResetAll.
  EXPECT_EQ(log, (Log{"GameOver", "L:", "B:", "Cards", "WinCredits@1", "Bet=0", "Credits=0", "Hand=0"}));
  EXPECT_EQ(cards.CardImageIndex(), TCardImageIndex{});
  EXPECT_EQ(FlagsOn(panel.Lights()), "");
}

// One outcome of a bonus round played with a hand of 5; name becomes part of the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct BonusCase {
  const char* name;
  std::uint8_t result;
  Log events;  // from the pick on
  std::uint32_t hand;
  std::string enabled;
  bool paused;
};

class BonusRoundTest : public GameTest, public ::testing::WithParamInterface<BonusCase> {};

// The credits are 95 whatever the result, since only the hand is at stake.
TEST_P(BonusRoundTest, SettlesThePick) {
  const BonusCase& c = GetParam();
  StartGame(100, 5);
  PlayHeldHand(1);
  PlayBonusRound(c.result);
  EXPECT_EQ(log, c.events);
  EXPECT_EQ(credits.Hand(), c.hand);
  EXPECT_EQ(credits.Credits(), 95u);
  EXPECT_EQ(Enabled(), c.enabled);
  EXPECT_EQ(timer->IsActive(), c.paused);
}

// A win reports the hand before doubling, 5, and then shows 10; a push leaves 5. A loss empties
// the hand and leaves all controls disabled for the pause.
INSTANTIATE_TEST_SUITE_P(
    Results, BonusRoundTest,
    ::testing::Values(BonusCase{"Won", BonusWin, {"Cards", "B:", "Win(0,5,bonus)", "Hand=10", "L:6,8,9,13", "B:8,9"},
                                10, "8,9", false},
                      BonusCase{"Pushed", BonusPush, {"Cards", "B:", "Push", "L:6,8,9,13", "B:8,9"}, 5, "8,9",
                                false},
                      BonusCase{"Lost", BonusLose, {"Cards", "B:", "Lose(bonus)", "Hand=0", "B:"}, 0, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Each step enables only the controls of the next one: a bonus card, then the guess, then the five
// cards to pick from.
TEST_F(GameTest, BonusRoundStepsThroughItsControls) {
  StartGame(100, 5);
  PlayHeldHand(1);
  log.clear();
  game.Raise();
  EXPECT_EQ(log, (Log{"Cards", "L:", "B:", "B:6,7"}));
  EXPECT_EQ(game.BonusTimes(), 1);

  log.clear();
  game.CardClick(7);
  EXPECT_EQ(log, (Log{"Cards", "L:7", "B:13,14"}));
  EXPECT_TRUE(game.BonusCardShown());

  log.clear();
  game.ChooseGuess(false);
  EXPECT_EQ(cards.BonusHighLow(), TBonus::Lower);
  EXPECT_EQ(log, (Log{"B:1,2,3,4,5", "L:7,14"}));
}

// The pushed round counts towards the limit too, so after the second round raise is no longer
// offered.
TEST_F(GameTest, BonusLimitOffersTakeOnly) {
  game.SetMaxBonusTimes(2);
  StartGame(100, 5);
  PlayHeldHand(1);
  PlayBonusRound(BonusPush);
  EXPECT_EQ(Enabled(), "8,9");
  PlayBonusRound(BonusWin);
  EXPECT_EQ(game.BonusTimes(), 2);
  EXPECT_EQ(Enabled(), "9");
  EXPECT_EQ(log.back(), "B:9");
}

// The hand doubles from 5 to 10, 20 and 40, and taking it gives 95 + 40 = 135.
TEST_F(GameTest, TakeAfterThreeWonRoundsAddsEightTimesTheHand) {
  StartGame(100, 5);
  PlayHeldHand(1);
  for (int round = 0; round < 3; ++round) PlayBonusRound(BonusWin);
  EXPECT_EQ(credits.Hand(), 40u);

  log.clear();
  game.Take();
  EXPECT_EQ(log, (Log{"L:", "B:", "L:10,11,12", "B:10,11,12", "Credits=135", "Hand=0", "Cards"}));
  EXPECT_EQ(game.BonusTimes(), 0);
  EXPECT_FALSE(cards.BonusMode());
  EXPECT_EQ(cards.CardImageIndex(), TCardImageIndex{});
}

TEST_F(GameTest, LostRoundWithCreditsLeftReturnsToIdleAfterThePause) {
  StartGame(7, 5);
  PlayHeldHand(1);  // credits 2, hand 5
  PlayBonusRound(BonusLose);
  EXPECT_EQ(log, (Log{"Cards", "B:", "Lose(bonus)", "Hand=0", "Bet=2", "WinCredits@2", "B:"}));
  EXPECT_EQ(game.BonusTimes(), 0);
  ASSERT_TRUE(timer->IsActive());

  log.clear();
  ASSERT_TRUE(timer->Fire());
  EXPECT_FALSE(timer->IsActive());
  EXPECT_EQ(log, (Log{"Cards", "L:", "B:", "L:10,11,12", "B:10,11,12"}));
  EXPECT_EQ(credits.Credits(), 2u);

  // The next hand is dealt at the lowered bet.
  game.DealDraw();
  EXPECT_EQ(credits.Credits(), 0u);
}

// Having no credits during the round does not end the game, as the hand still holds 5; losing that
// hand does.
TEST_F(GameTest, LostRoundWithoutCreditsEndsTheGameAfterThePause) {
  StartGame(5, 5);
  PlayHeldHand(1);  // credits 0, hand 5
  PlayBonusRound(BonusLose);
  EXPECT_EQ(log, (Log{"Cards", "B:", "Lose(bonus)", "Hand=0", "Bet=0", "WinCredits@1"}));
  EXPECT_EQ(Enabled(), "");

  log.clear();
  ASSERT_TRUE(timer->Fire());
  EXPECT_EQ(log.front(), "GameOver");
  EXPECT_EQ(credits.Bet(), 0u);
  EXPECT_FALSE(timer->IsActive());
}

TEST_F(GameTest, NewGameStopsARunningPause) {
  StartGame(7, 5);
  PlayHeldHand(1);
  PlayBonusRound(BonusLose);
  ASSERT_TRUE(timer->IsActive());

  StartGame();
  EXPECT_FALSE(timer->IsActive());
  // Fire reports false because no pause is running, so the handler of the lost round cannot touch
  // the new game.
  EXPECT_FALSE(timer->Fire());
  EXPECT_EQ(Enabled(), "10,11,12");
  EXPECT_EQ(credits.Credits(), 100u);
}

TEST_F(GameTest, AnimateIntervalSetsTheTimer) {
  game.SetAnimateInterval(250);
  EXPECT_EQ(game.AnimateInterval(), 250);
  EXPECT_EQ(timer->Interval(), 250);
}

// Calling an empty std::function throws, so this run would fail if an event it reaches were fired
// without a check. The cards are not arranged, so the code below copes with a win, a push or a
// loss.
TEST(GameQuietTest, AWholeHandRunsWithoutHandlers) {
  FakeEngineClock clock;
  TPokerEngineCards cards(clock);
  TPokerEngineCredits credits;
  TPokerEngineButtonsAndLights panel;
  auto owned = std::make_unique<FakeEngineTimer>();
  // Taken before the move: only the ownership passes to the game, the timer object stays where it
  // is.
  FakeEngineTimer& timer = *owned;
  TPokerEngineIII game(std::move(owned));
  game.SetCards(&cards);
  game.SetCredits(&credits);
  game.SetButtonsAndLights(&panel);

  credits.SetStartCredits(1);
  game.ResetAll();
  game.NewGame();
  game.BetMax();
  for (std::uint8_t slot = 1; slot <= 5; ++slot) game.CardClick(slot);
  game.DealDraw();
  if (credits.Hand() > 0) {
    game.Raise();
    game.CardClick(6);
    game.ChooseGuess(true);
    game.CardClick(3);
    if (!timer.IsActive()) game.Take();
  }
  while (timer.Fire()) {
  }
  EXPECT_FALSE(timer.IsActive());
}

TEST(GamePropertiesTest, DefaultsAndFixedTexts) {
  TPokerEngineIII game(std::make_unique<FakeEngineTimer>());
  EXPECT_EQ(game.AnimateInterval(), 1000);
  EXPECT_TRUE(game.DealAfterBetMax());
  EXPECT_EQ(game.MaxBonusTimes(), 5);
  EXPECT_EQ(game.BonusTimes(), 0);
  EXPECT_EQ(game.Cards(), nullptr);
  game.SetVersion("4");
  game.SetVersionDate("later");
  // The setters ignore the value they are given, so the built-in texts remain.
  EXPECT_EQ(game.Version(), "3.1.5");
  EXPECT_EQ(game.VersionDate(), "August 1, 2002");
}

}  // namespace
