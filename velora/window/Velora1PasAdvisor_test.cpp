// The hint, trainer mode and statistics, driven through the real window: its
// keys, its context menu, its message boxes and the statistics dialog.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>

#include "velora/engine/EngineTestFakes.h"
#include "velora/engine/PokerEngineAdvisor.h"
#include "velora/resources/ButtonArt.h"
#include "velora/saves/StatisticsFile.h"
#include "velora/widgets/WidgetTestSupport.h"
#include "velora/window/StatisticsDialog.h"
#include "velora/window/Velora1Pas.h"

namespace {

namespace fs = std::filesystem;
namespace bp = button_picture;

const TWinCredits kVeloraTable = {{1, 2, 3, 4, 6, 9, 25, 50, 250}};

THoldAnalysis AnalysisOf(const TPokerEngineCards& cards, std::uint32_t bet) {
  return AnalyseHolds({cards.HandCard(1), cards.HandCard(2), cards.HandCard(3), cards.HandCard(4), cards.HandCard(5)},
                      kVeloraTable, bet);
}

// A window with a fixed clock and hand-fired timers, and a folder of its own
// for the configuration and statistics files.
class AdvisorWindowTest : public ::testing::Test {
 protected:
  AdvisorWindowTest() {
    std::string pattern = (fs::temp_directory_path() / "velora-advisor-XXXXXX").string();
    EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    settingsFile = QString::fromStdString((folder / "velora.conf").string());
    statisticsFile = folder / "state" / "velora" / "statistics";
    Open();
  }
  ~AdvisorWindowTest() override {
    form.reset();
    fs::remove_all(folder);
  }

  // (Re)starts the window on the files, as the program does after its first frame.
  void Open(bool withFiles = true) {
    form.reset();
    TForm1::Timing timing;
    timing.clock = &clock;
    timing.animateTimer = std::make_unique<FakeEngineTimer>();
    timing.gameOver = std::make_unique<FakeEngineTimer>();
    timing.info = std::make_unique<FakeEngineTimer>();
    timing.stopGame = std::make_unique<FakeEngineTimer>();
    form = std::make_unique<TForm1>(std::move(timing));
    if (withFiles) form->UseAdvisorFiles(settingsFile, statisticsFile);
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  // A key press where the keyboard focus is. After a message box the window
  // is made active again, as a desktop's window manager does.
  void Key(int key) {
    if (!form->isActiveWindow()) {
      form->activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key));
  }

  // Opens the window's context menu with a right click on the green and
  // chooses the entry `name`.
  void ChooseFromContextMenu(const char* name) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(220, 100), form->mapToGlobal(QPoint(220, 100)));
    QApplication::sendEvent(form.get(), &event);
    ASSERT_NE(form->ContextMenu(), nullptr);
    EXPECT_TRUE(form->ContextMenu()->isVisible());
    auto* action = form->ContextMenu()->findChild<QAction*>(QLatin1String(name));
    ASSERT_NE(action, nullptr);
    form->ContextMenu()->hide();
    action->trigger();
  }

  // Sets the clock so that the first deal of the next game is one for which
  // `wanted` holds, then starts the game and deals it.
  void DealFirstHandWhere(const std::function<bool(const TPokerEngineCards&)>& wanted) {
    bool found = false;
    for (std::uint32_t now = 0; now < 200'000 && !found; ++now) {
      FakeEngineClock probeClock;
      probeClock.now = now;
      TPokerEngineCards probe(probeClock);
      probe.ResetDeck();
      probe.DealCards();
      if (wanted(probe)) {
        clock.now = now;
        found = true;
      }
    }
    ASSERT_TRUE(found) << "no such deal";
    Key(Qt::Key_Return);  // NEW
    Key(Qt::Key_Return);  // the deal
    ASSERT_FALSE(form->PokerEngineIII.AwaitingDeal());
  }

  // A deal whose best hold is worth more than holding nothing by a clear margin.
  void DealHandWorthHolding() {
    DealFirstHandWhere([](const TPokerEngineCards& cards) {
      const THoldAnalysis analysis = AnalysisOf(cards, 1);
      return analysis.best != 0 && analysis.holds[analysis.best].ev - analysis.holds[0].ev > 0.5;
    });
  }

  // Holds exactly the slots of `hold` with the number keys.
  void HoldWithKeys(THoldMask hold) {
    for (int slot = 1; slot <= 5; ++slot) {
      if (hold >> (slot - 1) & 1) Key(Qt::Key_0 + slot);
    }
  }

  QString HintText() const { return form->Hint()->LabelHint->text(); }
  THoldMask FramedSlots() const {
    THoldMask framed = 0;
    for (int slot = 1; slot <= 5; ++slot) {
      if (form->Hint()->ImageHintFrame[static_cast<std::size_t>(slot)]->isVisible()) framed |= 1 << (slot - 1);
    }
    return framed;
  }

  FakeEngineClock clock;
  fs::path folder;
  QString settingsFile;
  fs::path statisticsFile;
  std::unique_ptr<TForm1> form;
};

TEST_F(AdvisorWindowTest, KeyAFramesTheBestHoldWithBothValuesAndHidesItAgain) {
  DealHandWorthHolding();
  const THoldAnalysis analysis = AnalysisOf(form->PokerEngineCards, 1);
  const auto ev = [&](THoldMask hold) { return QString::number(analysis.holds[hold].ev, 'f', 3); };

  Key(Qt::Key_A);
  ASSERT_NE(form->Hint(), nullptr);
  EXPECT_TRUE(form->HintShown());
  EXPECT_TRUE(form->Hint()->LabelHint->isVisible());
  EXPECT_EQ(FramedSlots(), analysis.best);
  EXPECT_EQ(HintText(), QStringLiteral("EV: best hold %1 \u00b7 yours %2").arg(ev(analysis.best), ev(0)));

  // Holding a card changes the player's value, not the advice; the hold
  // markers stay the player's.
  Key(Qt::Key_1);
  EXPECT_EQ(HintText(), QStringLiteral("EV: best hold %1 \u00b7 yours %2").arg(ev(analysis.best), ev(1)));
  EXPECT_EQ(FramedSlots(), analysis.best);
  EXPECT_EQ(form->ImageHold[1]->PictureIndex(), bp::kHoldLit);
  for (std::size_t slot = 2; slot <= 5; ++slot) EXPECT_EQ(form->ImageHold[slot]->PictureIndex(), bp::kHoldDark);

  Key(Qt::Key_A);
  EXPECT_FALSE(form->HintShown());
  EXPECT_FALSE(form->Hint()->LabelHint->isVisible());
  EXPECT_EQ(FramedSlots(), 0);
}

TEST_F(AdvisorWindowTest, TheHintFollowsThePlayAndShowsTheBonusChances) {
  // A dealt paying hand, held whole: then a bonus round.
  DealFirstHandWhere([](const TPokerEngineCards& cards) { return cards.GetWinIndex() > 0; });
  ChooseFromContextMenu("ActionHint");
  EXPECT_TRUE(form->HintShown());
  EXPECT_NE(FramedSlots(), 0);

  HoldWithKeys(31);
  Key(Qt::Key_Return);  // the draw: nothing to advise until the next deal
  EXPECT_EQ(FramedSlots(), 0);
  EXPECT_EQ(HintText(), QStringLiteral("The hint shows at each deal"));

  Key(Qt::Key_D);  // double up
  Key(Qt::Key_6);  // turn up the first bonus card
  ASSERT_TRUE(form->PokerEngineIII.BonusCardShown());
  const TBonusOdds odds = BonusOdds(form->PokerEngineCards.BonusCard());
  EXPECT_EQ(HintText(), QStringLiteral("Wins: higher %1 % \u00b7 lower %2 %")
                            .arg(QString::number(100 * odds.higherWins, 'f', 1),
                                 QString::number(100 * odds.lowerWins, 'f', 1)));
  EXPECT_EQ(FramedSlots(), 0);
}

TEST_F(AdvisorWindowTest, TrainerModeAsksBeforeACostlyDrawAndNoReturnsToHolding) {
  EXPECT_FALSE(form->TrainerMode());  // off by default
  ChooseFromContextMenu("ActionTrainer");
  EXPECT_TRUE(form->TrainerMode());

  DealHandWorthHolding();
  const THoldAnalysis analysis = AnalysisOf(form->PokerEngineCards, 1);
  const double givenUp = analysis.holds[analysis.best].ev - analysis.holds[0].ev;
  const std::string dealt(form->PokerEngineCards.HandCard(1));
  {
    MessageBoxAnswer no(QMessageBox::No);
    Key(Qt::Key_Return);  // draw, holding nothing
    ASSERT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), QStringLiteral("This hold gives up %1 credits of expected value. Draw anyway?")
                             .arg(QString::number(givenUp, 'f', 3)));
  }
  // Still holding: nothing drawn, the holds still take clicks.
  EXPECT_FALSE(form->PokerEngineIII.AwaitingDeal());
  EXPECT_EQ(form->PokerEngineCards.HandCard(1), dealt);
  EXPECT_TRUE(form->ImageHold[1]->isEnabled());
  EXPECT_EQ(form->Statistics().handsPlayed, 0u);

  // The best hold draws without a question.
  HoldWithKeys(analysis.best);
  MessageBoxAnswer never(QMessageBox::Yes);
  Key(Qt::Key_Return);
  EXPECT_FALSE(never.Answered());
  EXPECT_TRUE(form->PokerEngineIII.AwaitingDeal());
}

TEST_F(AdvisorWindowTest, YesDrawsAnywayAndTheStatisticsCountTheValueGivenUp) {
  form->SetTrainerMode(true);
  DealHandWorthHolding();
  const THoldAnalysis analysis = AnalysisOf(form->PokerEngineCards, 1);
  MessageBoxAnswer yes(QMessageBox::Yes);
  Key(Qt::Key_Return);
  ASSERT_TRUE(yes.Answered());
  EXPECT_TRUE(form->PokerEngineIII.AwaitingDeal());
  const TGameStatistics& statistics = form->Statistics();
  EXPECT_EQ(statistics.handsPlayed, 1u);
  EXPECT_EQ(statistics.creditsBet, 1u);
  EXPECT_EQ(statistics.bestHolds, 0u);
  EXPECT_EQ(statistics.evGivenUpNumerator, analysis.holds[analysis.best].evNumerator - analysis.holds[0].evNumerator);
  EXPECT_EQ(statistics.finalHands[form->PokerEngineCards.GetWinIndex()], 1u);
}

TEST_F(AdvisorWindowTest, TrainerModeIsKeptInTheConfigurationAcrossARestart) {
  ChooseFromContextMenu("ActionTrainer");
  EXPECT_TRUE(QSettings(settingsFile, QSettings::IniFormat).value("trainer/enabled").toBool());
  Open();
  EXPECT_TRUE(form->TrainerMode());
  ChooseFromContextMenu("ActionTrainer");
  Open();
  EXPECT_FALSE(form->TrainerMode());
}

TEST_F(AdvisorWindowTest, StatisticsAreKeptAcrossARestartAndResetAfterAsking) {
  DealHandWorthHolding();
  const THoldAnalysis analysis = AnalysisOf(form->PokerEngineCards, 1);
  HoldWithKeys(analysis.best);
  Key(Qt::Key_Return);
  const std::uint8_t winIndex = form->PokerEngineCards.GetWinIndex();
  const TGameStatistics played = form->Statistics();
  EXPECT_EQ(played.handsPlayed, 1u);
  EXPECT_EQ(played.bestHolds, 1u);
  EXPECT_EQ(played.creditsWonByHands, winIndex > 0 ? kVeloraTable[winIndex] : 0u);
  EXPECT_EQ(LoadStatistics(statisticsFile), played);

  Open();
  EXPECT_EQ(form->Statistics(), played);

  // Key S: the dialog shows them; Reset asks, No keeps, Yes clears.
  bool shown = false;
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<TFormStatistics*>(modal);
    ASSERT_NE(dialog, nullptr);
    shown = true;
    EXPECT_EQ(dialog->LabelHandsValue->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog->LabelBetValue->text(), QStringLiteral("1"));
    EXPECT_EQ(dialog->LabelBestHoldsValue->text(), QStringLiteral("1 (100.00 %)"));
    EXPECT_EQ(dialog->LabelEvGivenUpValue->text(), QStringLiteral("0.000 credits"));
    if (winIndex > 0) {
      EXPECT_EQ(dialog->LabelHandShare[winIndex]->text(), QStringLiteral("100.00 %"));
    }
    {
      MessageBoxAnswer no(QMessageBox::No);
      dialog->ButtonReset->click();
      EXPECT_TRUE(no.Answered());
    }
    EXPECT_EQ(dialog->LabelHandsValue->text(), QStringLiteral("1"));
    {
      MessageBoxAnswer yes(QMessageBox::Yes);
      dialog->ButtonReset->click();
      EXPECT_TRUE(yes.Answered());
    }
    EXPECT_EQ(dialog->LabelHandsValue->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->LabelReturnValue->text(), QStringLiteral("0.00 %"));
    dialog->ButtonClose->click();
  });
  Key(Qt::Key_S);
  EXPECT_TRUE(shown);
  EXPECT_EQ(form->Statistics(), TGameStatistics());
  EXPECT_EQ(LoadStatistics(statisticsFile), TGameStatistics());
  Open();
  EXPECT_EQ(form->Statistics(), TGameStatistics());
}

TEST_F(AdvisorWindowTest, ADamagedStatisticsFileGivesFreshStatisticsAndIsReplaced) {
  form.reset();
  fs::create_directories(statisticsFile.parent_path());
  std::ofstream(statisticsFile, std::ios::binary) << "velora statistics 1\nhands 12\n\xff\xfe garbage";
  Open();
  EXPECT_EQ(form->Statistics(), TGameStatistics());
  DealHandWorthHolding();
  Key(Qt::Key_Return);
  EXPECT_EQ(LoadStatistics(statisticsFile).handsPlayed, 1u);
}

TEST_F(AdvisorWindowTest, BonusRoundsCountInTheStatistics) {
  DealFirstHandWhere([](const TPokerEngineCards& cards) { return cards.GetWinIndex() > 0; });
  HoldWithKeys(31);
  Key(Qt::Key_Return);
  const std::uint32_t hand = form->PokerEngineCredits.Hand();
  Key(Qt::Key_D);
  Key(Qt::Key_6);
  Key(Qt::Key_H);
  Key(Qt::Key_1);  // the pick
  const std::uint8_t verdict = form->PokerEngineCards.CompareBonusCards();
  const TGameStatistics& statistics = form->Statistics();
  EXPECT_EQ(statistics.bonusCreditsWon, verdict == BonusWin ? hand : 0u);
  EXPECT_EQ(statistics.bonusCreditsLost, verdict == BonusLose ? hand : 0u);
}

TEST_F(AdvisorWindowTest, AWindowThatNeverAsksMakesNoneOfIt) {
  Open(false);
  DealHandWorthHolding();
  Key(Qt::Key_Return);
  EXPECT_EQ(form->Hint(), nullptr);
  EXPECT_EQ(form->ContextMenu(), nullptr);
  EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("LabelHint")), nullptr);
  EXPECT_EQ(form->findChild<QDialog*>(), nullptr);
  EXPECT_FALSE(fs::exists(statisticsFile));  // no files given, none written
}

}  // namespace
