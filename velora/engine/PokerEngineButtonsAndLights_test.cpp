/*
 * Checks the flag sets by recording events as text and comparing the whole sequence. The fixture's
 * two handlers append to one shared log, so the tests see the order of light and button events as
 * well as their content. A table runs the phase operations one by one from a known start, and
 * further tests cover a chain of bonus phases, the quiet and notifying primitives, a panel without
 * handlers and the fixed texts.
 */
#include "velora/engine/PokerEngineButtonsAndLights.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "velora/engine/EngineTestFakes.h"

namespace {

// Expected text when all fourteen flags are on, in the comma-separated form the log uses.
constexpr const char* kAll = "1,2,3,4,5,6,7,8,9,10,11,12,13,14";

// Records each event as "L:<lit flags>" or "B:<enabled flags>".
class ButtonsAndLightsTest : public ::testing::Test {
 protected:
  // Both handlers capture the fixture and write to the same log. Separate logs would lose whether
  // lights or buttons came first.
  ButtonsAndLightsTest() {
    panel.OnLightsChange = [this](TPokerEngineButtonsAndLights& sender, const TLights& lights) {
      EXPECT_EQ(&sender, &panel);
      log.push_back("L:" + FlagsOn(lights));
    };
    panel.OnEnabledButtonsChange = [this](TPokerEngineButtonsAndLights& sender, const TEnabledButtons& buttons) {
      EXPECT_EQ(&sender, &panel);
      log.push_back("B:" + FlagsOn(buttons));
    };
  }

  // Every flag of both sets on or off, without events.
  void Given(bool allOn) {
    // Notify is false throughout, so the setup itself logs nothing.
    for (std::uint8_t index = 1; index <= ControlFlag::Count; ++index) {
      panel.SetLight(index, allOn, false);
      panel.SetButton(index, allOn, false);
    }
    // Drops the events of the table case before, since all cases of one test share this log.
    log.clear();
  }

  TPokerEngineButtonsAndLights panel;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Each phase notifies once per completed set, lights first, except that the
// guess writes its buttons first and its light last; the resetting phases show
// the all-off sets before their own. Starting from all on shows what a phase
// leaves alone; starting from all off shows what it switches on.
TEST_F(ButtonsAndLightsTest, PhaseOperationsAndTheirEvents) {
  // One row of the table: the start state, the phase to run and the exact events it must cause.
  // The phase takes the panel by reference because the panel cannot be copied.
  struct Case {
    const char* name;
    bool startAllOn;
    std::function<void(TPokerEngineButtonsAndLights&)> phase;
    Log events;
  };
  // A row from all on shows which flags a phase clears: SetDealtState turns off 10 and 11 and
  // turns on 1 to 5, which were on already, so 12 of the 14 remain. The same phase from all off
  // gives an empty light set and buttons 1 to 5.
  const std::vector<Case> cases = {
      {"ClearButtonsAndLights", true, [](auto& p) { p.ClearButtonsAndLights(); }, {"L:", "B:"}},
      {"SetNewGameState", false, [](auto& p) { p.SetNewGameState(); }, {"L:10,11,12", "B:10,11,12"}},
      {"SetIdleState", true, [](auto& p) { p.SetIdleState(); }, {"L:", "B:", "L:10,11,12", "B:10,11,12"}},
      {"SetDealtState from off", false, [](auto& p) { p.SetDealtState(); }, {"L:", "B:1,2,3,4,5"}},
      {"SetDealtState from on", true, [](auto& p) { p.SetDealtState(); },
       {"L:1,2,3,4,5,6,7,8,9,12,13,14", "B:1,2,3,4,5,6,7,8,9,12,13,14"}},
      {"SetWinState from off", false, [](auto& p) { p.SetWinState(); }, {"L:8,9", "B:8,9"}},
      {"SetWinState from on", true, [](auto& p) { p.SetWinState(); },
       {"L:6,7,8,9,10,11,13,14", "B:6,7,8,9,10,11,13,14"}},
      {"SetLoseState from off", false, [](auto& p) { p.SetLoseState(); }, {"L:10,11", "B:10,11"}},
      {"SetLoseState from on", true, [](auto& p) { p.SetLoseState(); },
       {"L:6,7,8,9,10,11,12,13,14", "B:6,7,8,9,10,11,12,13,14"}},
      {"SetGameOverState", true, [](auto& p) { p.SetGameOverState(); },
       {"L:1,2,3,4,5,6,7,13,14", "B:1,2,3,4,5,6,7,13,14"}},
      {"SetBonusStartState", true, [](auto& p) { p.SetBonusStartState(); }, {"L:", "B:", "B:6,7"}},
      {"SetBonusCardShownState from off", false, [](auto& p) { p.SetBonusCardShownState(); }, {"B:13,14"}},
      {"SetBonusCardShownState from on", true, [](auto& p) { p.SetBonusCardShownState(); },
       {"B:1,2,3,4,5,8,9,10,11,12,13,14"}},
      {"SetGuessChosenState higher", false, [](auto& p) { p.SetGuessChosenState(true); },
       {"B:1,2,3,4,5", "L:13"}},
      {"SetGuessChosenState lower", false, [](auto& p) { p.SetGuessChosenState(false); },
       {"B:1,2,3,4,5", "L:14"}},
      {"SetGuessChosenState lower from on", true, [](auto& p) { p.SetGuessChosenState(false); },
       {"B:1,2,3,4,5,6,7,8,9,10,11,12", std::string("L:") + kAll}},
      {"SetBonusPickedState", true, [](auto& p) { p.SetBonusPickedState(); }, {"B:6,7,8,9,10,11,12,13,14"}},
      {"SetBonusContinueState", false, [](auto& p) { p.SetBonusContinueState(); }, {"L:8,9", "B:8,9"}},
      {"SetBonusLastState", false, [](auto& p) { p.SetBonusLastState(); }, {"L:9", "B:9"}},
      {"SetBonusLostState", true, [](auto& p) { p.SetBonusLostState(); }, {"B:8,9,10,11,12,13,14"}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, as all rows share the same check below.
    SCOPED_TRACE(c.name);
    // Must run before each phase; otherwise flags left by the row before would show up in this
    // row's events.
    Given(c.startAllOn);
    c.phase(panel);
    // Compares order, number and content at once, so an extra or a missing event fails as well.
    EXPECT_EQ(log, c.events);
  }
}

// Runs three phases in a row without a reset between them. The buttons go from 6 and 7 to 13 and
// 14, then to 1 to 5. Higher stays dark because SetBonusStartState cleared the lights and the
// guess lights only 14.
TEST_F(ButtonsAndLightsTest, LowerGuessAfterBonusStartLeavesHigherDark) {
  Given(false);
  panel.SetBonusStartState();
  panel.SetBonusCardShownState();
  panel.SetGuessChosenState(false);
  EXPECT_TRUE(panel.Lights()[ControlFlag::Lower]);
  EXPECT_FALSE(panel.Lights()[ControlFlag::Higher]);
  EXPECT_EQ(FlagsOn(panel.EnabledButtons()), "1,2,3,4,5");
}

TEST_F(ButtonsAndLightsTest, PrimitivesNotifyOnlyWhenAsked) {
  Given(false);
  panel.SetLight(3, true, false);
  panel.SetButton(3, true, false);
  EXPECT_TRUE(log.empty());
  panel.SetLight(4, true, true);
  panel.SetButton(12, true, true);
  // Flag 3 was set quietly, yet it appears here, because an event carries the whole set and not
  // just the flag that changed.
  EXPECT_EQ(log, (Log{"L:3,4", "B:3,12"}));
}

TEST(ButtonsAndLightsQuietTest, WithoutHandlersTheSetsChangeSilently) {
  TPokerEngineButtonsAndLights panel;
  EXPECT_EQ(FlagsOn(panel.Lights()), "");
  panel.SetNewGameState();
  panel.SetDealtState();
  // The new game enables 10, 11 and 12; the deal then adds 1 to 5 and removes 10 and 11, which
  // leaves 12.
  EXPECT_EQ(FlagsOn(panel.EnabledButtons()), "1,2,3,4,5,12");

  // A handler assigned later sees the current set at the next notifying write.
  std::string seen;
  panel.OnLightsChange = [&](TPokerEngineButtonsAndLights&, const TLights& lights) { seen = FlagsOn(lights); };
  panel.SetLight(2, true, true);
  // Light 12 comes from SetNewGameState, which ran before the handler was assigned.
  EXPECT_EQ(seen, "2,12");
}

TEST(ButtonsAndLightsQuietTest, FixedTexts) {
  TPokerEngineButtonsAndLights panel;
  panel.SetVersion("2.0");
  panel.SetVersionDate("never");
  EXPECT_EQ(panel.Version(), "1.1.2");
  EXPECT_EQ(panel.VersionDate(), "September 9, 2002");
}

}  // namespace
