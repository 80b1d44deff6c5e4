/*
 * Drives the poker window through real mouse clicks and key presses, then compares what its
 * controls show with the state of the engine objects the window exposes. The fixture hands the
 * window a fake clock and four fake timers, keeps raw pointers to them, and fires each timer by
 * hand where a pause would end. Tests that need a certain result first search for a clock value
 * whose deal gives it, and must do so before the click that starts the game. From there they
 * follow the path from deal, hold and draw to a loss or a win, then bonus rounds, taking, game
 * over and the credit limit.
 */
#include "velora/window/Velora1Pas.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <optional>

#include "velora/engine/EngineTestFakes.h"
#include "velora/resources/ButtonArt.h"
#include "velora/widgets/WidgetTestSupport.h"

namespace {

namespace bp = button_picture;

// The window with a fixed clock and hand-fired timers: every deal is
// reproducible and no test waits for real time.
class Form1Test : public ::testing::Test {
 protected:
  // The window takes ownership of the timers when the timing is moved in, so the tests can reach
  // them afterwards only through the raw pointers filled here. The wait for activation matters for
  // the keyboard tests: without an active window Qt reports no focus widget, and Key would fail.
  Form1Test() {
    TForm1::Timing timing;
    timing.clock = &clock;
    timing.animateTimer = Fake(animate);
    timing.gameOver = Fake(gameOver);
    timing.info = Fake(info);
    timing.stopGame = Fake(stopGame);
    form = std::make_unique<TForm1>(std::move(timing));
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  // Gives ownership away and leaves a plain pointer in the caller's field. The pointer is taken
  // before the return, because the unique_ptr is emptied once it is moved into the timing. It
  // stays usable as long as the new owner keeps the timer.
  static std::unique_ptr<EngineTimer> Fake(FakeEngineTimer*& observer) {
    auto timer = std::make_unique<FakeEngineTimer>();
    observer = timer.get();
    return timer;
  }

  // A real left click on a control of the window.
  static void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }
  // A key press where the keyboard focus is, as the player's keyboard does.
  static void Key(int key) {
    // Looks up the focus anew at each press instead of sending the key to the form, so a control
    // that wrongly took the focus would show up. The assertion leaves only this helper; the
    // calling test goes on with its failure recorded.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, static_cast<Qt::Key>(key));
  }

  // Sets the clock so that the first deal of the next game gives five cards
  // for which `wanted` holds; `wanted` sees a deck dealt the same way.
  void ChooseFirstDeal(const std::function<bool(TPokerEngineCards&)>& wanted) {
    // Tries clock values from 0 upwards and keeps the first that fits. Each pass builds a fresh
    // clock and deck, so a predicate may change its probe, for instance by drawing cards, without
    // affecting the next try. The window's own clock is written only on a match.
    for (std::uint32_t now = 0; now < 200'000; ++now) {
      FakeEngineClock probeClock;
      probeClock.now = now;
      TPokerEngineCards probe(probeClock);
      probe.ResetDeck();
      probe.DealCards();
      if (wanted(probe)) {
        clock.now = now;
        return;
      }
    }
    // Ends this helper but not the test that called it, which would then run on with the clock as
    // it was.
    FAIL() << "no deal found";
  }

  // A game of 100 credits whose first deal pays with all five held.
  void StartGameWithPayingDeal() {
    // Win index 0 means no paying hand; 1 to 9 are the lines of the pay table, so above 0 accepts
    // a win on any line.
    ChooseFirstDeal([](TPokerEngineCards& cards) { return cards.GetWinIndex() > 0; });
    Click(form->ImageDeal);  // NEW
  }

  // Deals, holds all five and draws: a paying hand of `StartGameWithPayingDeal`.
  void PlayPayingHand() {
    // Holding all five leaves the draw nothing to replace, so the cards that paid in the probe are
    // also the final hand. This works only straight after a new game, since the search covers just
    // the first deal.
    Click(form->ImageDeal);
    for (std::size_t slot = 1; slot <= 5; ++slot) Click(form->ImageCard[slot]);
    Click(form->ImageDeal);
  }

  bool Enabled(QWidget* control) const { return control->isEnabled(); }
  static QString Text(const QLabel* label) { return label->text(); }
  // QLabel paints its text in the WindowText role, so reading that role shows whether a pay line
  // is highlighted in white or plain in black.
  static QColor Colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

  // The fourteen controls behind the engine's flags, as the player sees them.
  std::vector<PictureControl*> GameControls() const {
    return {form->ImageCard[1], form->ImageCard[2], form->ImageCard[3], form->ImageCard[4], form->ImageCard[5],
            form->ImageHold[1], form->ImageHold[2], form->ImageHold[3], form->ImageHold[4], form->ImageHold[5],
            form->ImageCard[6], form->ImageCard[7], form->ImageRaise,  form->ImageTake,    form->ImageBetOne,
            form->ImageBetMax,  form->ImageDeal,    form->ImageHigher, form->ImageLower};
  }

  // The clock and the timer pointers are declared before the window, so they are destroyed after
  // it and the window's clock pointer stays valid during its teardown.
  FakeEngineClock clock;
  FakeEngineTimer* animate = nullptr;
  FakeEngineTimer* gameOver = nullptr;
  FakeEngineTimer* info = nullptr;
  FakeEngineTimer* stopGame = nullptr;
  std::unique_ptr<TForm1> form;
};

TEST_F(Form1Test, FrameFontAndControlsFollowTheLayout) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Velora 1.0"));
  EXPECT_EQ(form->size(), QSize(665, 322));
  // Equal minimum and maximum sizes mean the user cannot resize the window, which lets the fixed
  // pixel positions below hold.
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_EQ(form->palette().color(QPalette::Window), QColor(0, 128, 0));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_TRUE(form->LabelInfo->font().bold());
  EXPECT_EQ(form->LabelInfo->alignment(), Qt::AlignCenter);

  struct Place {
    const char* name;
    QRect geometry;
  };
  // Each entry is x, y, width and height. The right column shares one edge: ImageDeal ends at 584
  // + 73 = 657, as do ImageInfo at 424 + 233 and ImageMenu at 248 + 409, which leaves 8 pixels in
  // a window 665 wide.
  const Place places[] = {
      {"ImageWin", {8, 8, 186, 167}},     {"ImageMenu", {248, 8, 409, 36}},   {"ImageInfo2", {424, 51, 233, 124}},
      {"ImageInfo", {424, 189, 233, 97}}, {"LabelInfo", {424, 123, 233, 38}}, {"ImageCard1", {8, 189, 73, 97}},
      {"ImageCard5", {328, 189, 73, 97}}, {"ImageCard6", {248, 51, 73, 97}},  {"ImageCard7", {328, 51, 73, 97}},
      {"ImageHold3", {168, 293, 73, 20}}, {"ImageHigher", {248, 155, 73, 20}}, {"ImageLower", {328, 155, 73, 20}},
      {"ImageRaise", {424, 266, 73, 20}}, {"ImageTake", {504, 266, 73, 20}},  {"ImageBetOne", {424, 293, 73, 20}},
      {"ImageBetMax", {504, 293, 73, 20}}, {"ImageDeal", {584, 293, 73, 20}},
  };
  for (const Place& place : places) {
    // The lookup goes by object name, so renaming a control's object breaks this test even if the
    // member keeps its name. Checking for null first avoids a crash on the geometry call.
    const auto* control = form->findChild<QWidget*>(QLatin1String(place.name));
    ASSERT_NE(control, nullptr) << place.name;
    EXPECT_EQ(control->geometry(), place.geometry) << place.name;
  }

  struct Caption {
    const char* name;
    const char* text;
    QPoint topLeft;
  };
  const Caption captions[] = {
      {"LabelRoyalFlush", "Royal Flush", {16, 21}}, {"LabelJacksOrBetter", "Jacks or Better", {16, 149}},
      {"LabelNew", "New", {256, 18}},               {"LabelSave", "Save", {286, 18}},
      {"LabelLoad", "Load", {321, 18}},             {"LabelHighscore", "Highscore(", {354, 18}},
      {"LabelHighSend", "send", {415, 18}},         {"LabelHigh2", "-", {442, 18}},
      {"LabelHighView", "view", {447, 18}},         {"LabelHigh3", ")", {473, 18}},
      {"LabelAbout", "About", {585, 18}},           {"LabelQuit", "Quit", {625, 18}},
      {"LabelCredit", "Credit", {432, 196}},        {"LabelBonus", "Bonus round", {432, 238}},
  };
  // Only the top left corner is compared for captions, because their width depends on the font
  // that the platform supplies.
  for (const Caption& caption : captions) {
    const auto* label = form->findChild<QLabel*>(QLatin1String(caption.name));
    ASSERT_NE(label, nullptr) << caption.name;
    EXPECT_EQ(label->text(), QLatin1String(caption.text)) << caption.name;
    EXPECT_EQ(label->pos(), caption.topLeft) << caption.name;
  }
  // Numbers end at their right edge.
  EXPECT_EQ(form->LabelWin[9]->geometry().right() + 1, 186);
  EXPECT_EQ(form->LabelWin[1]->y(), 149);
  // QRect::right() gives left plus width minus one, hence the added one. Checking the right edge
  // rather than the position keeps the test independent of how many digits are shown.
  EXPECT_EQ(form->LabelCreditValue->geometry().right() + 1, 583);
}

TEST_F(Form1Test, StartsWithOnlyTheNewButtonActive) {
  EXPECT_TRUE(form->NoGameRunning);
  EXPECT_EQ(form->LoadedSaveIndex, -1);
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kNewLit);
  EXPECT_TRUE(Enabled(form->ImageDeal));
  // Before a game the deal button, showing its New picture, is the only way in from the game
  // controls; the rest must be disabled as well as dark.
  for (PictureControl* control : GameControls()) {
    if (control != form->ImageDeal) {
      EXPECT_FALSE(Enabled(control)) << control->objectName().toStdString();
    }
  }

  for (std::size_t slot = 1; slot <= 5; ++slot) {
    EXPECT_TRUE(form->ImageCard[slot]->isVisible()) << slot;
    EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), 0) << slot;
    EXPECT_TRUE(form->ImageHold[slot]->isVisible()) << slot;
    EXPECT_EQ(form->ImageHold[slot]->PictureIndex(), bp::kHoldDark) << slot;
  }
  // These four belong to the bonus round and appear only once it starts.
  for (QWidget* hidden : {form->ImageCard[6], form->ImageCard[7], form->ImageHigher, form->ImageLower})
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  EXPECT_EQ(form->ImageRaise->PictureIndex(), bp::kDoubleDark);
  EXPECT_EQ(form->ImageTake->PictureIndex(), bp::kTakeDark);
  EXPECT_EQ(form->ImageBetOne->PictureIndex(), bp::kBetOneDark);
  EXPECT_EQ(form->ImageBetMax->PictureIndex(), bp::kBetMaxDark);

  EXPECT_EQ(Text(form->LabelCreditValue), "0");
  EXPECT_EQ(Text(form->LabelHandValue), "0");
  EXPECT_EQ(Text(form->LabelBetValue), "0");
  // The left number counts bonus rounds played and the right one the rounds allowed for the
  // current win, so both are zero until a hand pays.
  EXPECT_EQ(Text(form->LabelBonusValue), "0/0");
  EXPECT_EQ(Text(form->LabelInfo), "");
  // The pay for each line at a single credit. The table shows these figures although the bet is
  // still 0, rather than multiplying them down to nothing.
  const char* bare[] = {"1", "2", "3", "4", "6", "9", "25", "50", "250"};
  for (std::size_t line = 1; line <= 9; ++line) EXPECT_EQ(Text(form->LabelWin[line]), bare[line - 1]) << line;

  // Disabled controls take no click.
  Click(form->ImageBetOne);
  Click(form->ImageCard[1]);
  EXPECT_EQ(Text(form->LabelBetValue), "0");
  EXPECT_EQ(form->ImageHold[1]->PictureIndex(), bp::kHoldDark);
}

TEST_F(Form1Test, DealWithNoGameStartsAGameAndDealsNothing) {
  // The same button has two jobs: with no game running the click only opens one, with 100 credits
  // and a bet of 1, and the cards stay face down. The next click deals.
  Click(form->ImageDeal);
  EXPECT_FALSE(form->NoGameRunning);
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
  EXPECT_EQ(Text(form->LabelBetValue), "1");
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealLit);
  EXPECT_EQ(form->ImageBetOne->PictureIndex(), bp::kBetOneLit);
  EXPECT_EQ(form->ImageBetMax->PictureIndex(), bp::kBetMaxLit);
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), 0) << slot;
    EXPECT_FALSE(Enabled(form->ImageCard[slot])) << slot;
  }

  Click(form->ImageDeal);
  // The bet is taken at the deal, not when the game starts or the bet is chosen: 100 - 1 = 99.
  EXPECT_EQ(Text(form->LabelCreditValue), "99");
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), form->PokerEngineCards.CardImageIndex()[slot]) << slot;
    // Picture 0 is the card back, so a dealt card must show 1 or more.
    EXPECT_GE(form->ImageCard[slot]->PictureIndex(), 1) << slot;
    EXPECT_TRUE(Enabled(form->ImageCard[slot])) << slot;
    EXPECT_TRUE(Enabled(form->ImageHold[slot])) << slot;
  }
  // Once cards are out the bet is fixed until the hand ends, while the deal button stays active
  // because it now makes the draw.
  EXPECT_FALSE(Enabled(form->ImageBetOne));
  EXPECT_EQ(form->ImageBetMax->PictureIndex(), bp::kBetMaxDark);
  EXPECT_TRUE(Enabled(form->ImageDeal));
}

TEST_F(Form1Test, HoldsToggleFromCardOrMarkerAndSurviveTheDraw) {
  // The probe draws with nothing held, but the test holds slots 2 and 4 before its own draw. The
  // hand may therefore end differently from the probe, which is why both outcomes are handled at
  // the end.
  ChooseFirstDeal([](TPokerEngineCards& cards) {
    cards.DrawCards();
    return cards.GetWinIndex() == 0;
  });
  Click(form->ImageDeal);
  Click(form->ImageBetOne);
  Click(form->ImageBetOne);
  EXPECT_EQ(Text(form->LabelBetValue), "3");
  EXPECT_EQ(Text(form->LabelWin[9]), "750");
  Click(form->ImageDeal);
  EXPECT_EQ(Text(form->LabelCreditValue), "97");

  // Slot 2 is held through its card and slot 4 through its marker. Slot 5 gets one click on each,
  // which shows that both work on the same hold instead of keeping states of their own.
  Click(form->ImageCard[2]);
  Click(form->ImageHold[4]);
  Click(form->ImageHold[5]);
  Click(form->ImageCard[5]);  // releases the hold again
  EXPECT_EQ(form->ImageHold[2]->PictureIndex(), bp::kHoldLit);
  EXPECT_EQ(form->ImageHold[4]->PictureIndex(), bp::kHoldLit);
  EXPECT_EQ(form->ImageHold[5]->PictureIndex(), bp::kHoldDark);
  EXPECT_TRUE(form->PokerEngineCards.Held(2));
  EXPECT_TRUE(form->PokerEngineCards.Held(4));

  // The pictures are read before the draw, since afterwards the old card of a replaced slot can no
  // longer be read from the window.
  const int second = form->ImageCard[2]->PictureIndex();
  const int fourth = form->ImageCard[4]->PictureIndex();
  const int first = form->ImageCard[1]->PictureIndex();
  Click(form->ImageDeal);  // the draw
  EXPECT_EQ(form->ImageCard[2]->PictureIndex(), second);
  EXPECT_EQ(form->ImageCard[4]->PictureIndex(), fourth);
  EXPECT_NE(form->ImageCard[1]->PictureIndex(), first);
  for (std::size_t slot = 1; slot <= 5; ++slot)
    EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), form->PokerEngineCards.CardImageIndex()[slot]) << slot;

  // Whatever this hand made, the window shows the engine's verdict.
  if (form->PokerEngineCards.GetWinIndex() == 0) {
    // A loss without a bonus round returns to betting directly: the holds are cleared, the cards
    // are disabled and the bet can change again.
    EXPECT_EQ(Text(form->LabelInfo), "YOU LOSE");
    EXPECT_TRUE(Enabled(form->ImageBetOne));
    EXPECT_EQ(form->ImageHold[2]->PictureIndex(), bp::kHoldDark);
    EXPECT_FALSE(Enabled(form->ImageCard[2]));
    // Bet one leaves the message; bet max clears it and deals at once.
    Click(form->ImageBetOne);
    EXPECT_EQ(Text(form->LabelInfo), "YOU LOSE");
    Click(form->ImageBetMax);
    EXPECT_EQ(Text(form->LabelInfo), "");
    // Bet max replaces the bet instead of adding to it, so the 4 reached above becomes 10. The
    // enabled hold marker proves that the cards were dealt by the same click.
    EXPECT_EQ(Text(form->LabelBetValue), "10");
    EXPECT_TRUE(Enabled(form->ImageHold[1]));
  } else {
    EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  }
}

TEST_F(Form1Test, PayingDrawHighlightsTheLineAndABonusRoundIsPlayable) {
  StartGameWithPayingDeal();
  PlayPayingHand();
  const std::uint8_t winIndex = form->PokerEngineCards.GetWinIndex();
  ASSERT_GE(winIndex, 1);
  const QString allowed = QString::number(2 * winIndex);

  EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  EXPECT_EQ(Text(form->LabelBonusValue), "0/" + allowed);
  EXPECT_EQ(form->PokerEngineIII.MaxBonusTimes(), 2 * winIndex);
  EXPECT_EQ(Colour(form->LabelPayLine[winIndex]), QColor(Qt::white));
  EXPECT_EQ(Colour(form->LabelWin[winIndex]), QColor(Qt::white));
  EXPECT_EQ(Colour(form->LabelPayLine[winIndex == 9 ? 1 : 9]), QColor(Qt::black));
  // The pay is kept for later, because the hand value and the credits after the bonus round are
  // both checked against it.
  const std::uint32_t pay = form->PokerEngineCredits.WinCredit(winIndex);
  EXPECT_EQ(Text(form->LabelHandValue), QString::number(pay));
  EXPECT_EQ(form->ImageRaise->PictureIndex(), bp::kDoubleLit);
  EXPECT_EQ(form->ImageTake->PictureIndex(), bp::kTakeLit);
  // The win has to be doubled or taken first; a new deal here would leave it undecided.
  EXPECT_FALSE(Enabled(form->ImageDeal));

  Click(form->ImageRaise);
  // The count goes up when a round starts, not when it is won, so it reads 1 before a card has
  // been picked.
  EXPECT_EQ(Text(form->LabelBonusValue), "1/" + allowed);
  EXPECT_EQ(Colour(form->LabelPayLine[winIndex]), QColor(Qt::black));
  EXPECT_EQ(Text(form->LabelInfo), "");
  // The five hand cards turn face down again and the two bonus cards join them, so seven backs are
  // on show. Only the bonus cards can be clicked at this stage.
  for (std::size_t slot = 1; slot <= 7; ++slot) {
    EXPECT_TRUE(form->ImageCard[slot]->isVisible()) << slot;
    EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), 0) << slot;
  }
  EXPECT_TRUE(form->ImageHigher->isVisible());
  EXPECT_FALSE(Enabled(form->ImageHigher));
  EXPECT_TRUE(Enabled(form->ImageCard[6]));
  EXPECT_FALSE(Enabled(form->ImageCard[1]));

  // Either bonus card may be picked, but there is a single reference card: it appears on the one
  // clicked, and the other keeps its back and is locked. Only then do the guess buttons open.
  Click(form->ImageCard[7]);
  const TCardCode bonus = form->PokerEngineCards.BonusCard();
  EXPECT_EQ(form->ImageCard[7]->PictureIndex(), TPokerEngineCards::CardImageIndexOf(bonus));
  EXPECT_EQ(form->ImageCard[6]->PictureIndex(), 0);
  EXPECT_TRUE(Enabled(form->ImageHigher));
  EXPECT_FALSE(Enabled(form->ImageCard[7]));

  // Guess so that one of the five face-down cards wins, and pick it.
  std::optional<std::pair<bool, std::size_t>> winning;
  // The hidden cards can already be read from the engine, so the test can work out a sure win.
  // Equal ranks are skipped, as they are neither higher nor lower. With a reference of 8 and cards
  // 8 and 5, slot 1 is passed over and slot 2 gives the guess lower.
  for (std::size_t slot = 1; slot <= 5 && !winning; ++slot) {
    const int rank = TPokerEngineCards::CardValue(form->PokerEngineCards.HandCard(slot));
    const int reference = TPokerEngineCards::CardValue(bonus);
    if (rank != reference) winning = {{rank > reference, slot}};
  }
  ASSERT_TRUE(winning);
  const auto [higher, slot] = *winning;
  Click(higher ? form->ImageHigher : form->ImageLower);
  EXPECT_EQ((higher ? form->ImageHigher : form->ImageLower)->PictureIndex(), higher ? bp::kHigherLit : bp::kLowerLit);
  EXPECT_TRUE(Enabled(form->ImageCard[3]));
  Click(form->ImageHold[slot]);  // a marker picks like its card
  EXPECT_EQ(form->ImageCard[slot]->PictureIndex(),
            TPokerEngineCards::CardImageIndexOf(form->PokerEngineCards.HandCard(slot)));
  EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  // A won round doubles the hand value and leaves the credits alone until the win is taken. A pay
  // of 4 shows 8 here, and taking it then adds 8 to the credits.
  EXPECT_EQ(Text(form->LabelHandValue), QString::number(2 * pay));
  EXPECT_EQ(Text(form->LabelBonusValue), "1/" + allowed);  // unchanged by the win
  EXPECT_TRUE(Enabled(form->ImageRaise));
  EXPECT_TRUE(Enabled(form->ImageTake));

  const std::uint32_t creditsBefore = form->PokerEngineCredits.Credits();
  Click(form->ImageTake);
  EXPECT_EQ(Text(form->LabelCreditValue), QString::number(creditsBefore + 2 * pay));
  EXPECT_EQ(Text(form->LabelHandValue), "0");
  EXPECT_EQ(Text(form->LabelBonusValue), "0/0");
  EXPECT_EQ(Text(form->LabelInfo), "");
  // Taking the win closes the bonus layout and turns the cards over, so the window is back in the
  // state between hands.
  EXPECT_FALSE(form->ImageCard[6]->isVisible());
  EXPECT_FALSE(form->ImageLower->isVisible());
  EXPECT_EQ(form->ImageCard[1]->PictureIndex(), 0);
  EXPECT_TRUE(Enabled(form->ImageDeal));
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealLit);
}

TEST_F(Form1Test, LostBonusRoundPausesThenReturnsToIdle) {
  StartGameWithPayingDeal();
  PlayPayingHand();
  Click(form->ImageRaise);
  Click(form->ImageCard[6]);
  const int reference = TPokerEngineCards::CardValue(form->PokerEngineCards.BonusCard());
  // The reverse of the winning search: the guess is set against the card. If the reference is 9
  // and the slot holds a 4, the card is lower, so higher is guessed and the round is lost.
  std::optional<std::pair<bool, std::size_t>> losing;
  for (std::size_t slot = 1; slot <= 5 && !losing; ++slot) {
    const int rank = TPokerEngineCards::CardValue(form->PokerEngineCards.HandCard(slot));
    if (rank != reference) losing = {{rank < reference, slot}};
  }
  ASSERT_TRUE(losing);
  Click(losing->first ? form->ImageHigher : form->ImageLower);
  // Read before the losing pick, to show that a lost round costs the hand value only and not the
  // credits.
  const QString credits = Text(form->LabelCreditValue);
  Click(form->ImageCard[losing->second]);

  EXPECT_EQ(Text(form->LabelInfo), "YOU LOSE");
  EXPECT_EQ(Text(form->LabelBonusValue), "0/0");
  EXPECT_EQ(Text(form->LabelHandValue), "0");
  EXPECT_EQ(Text(form->LabelCreditValue), credits);
  // During the pause after a loss no game control takes input; the animation timer is what ends
  // it, so that timer has to be running here.
  for (PictureControl* control : GameControls())
    EXPECT_FALSE(Enabled(control)) << control->objectName().toStdString();
  ASSERT_TRUE(animate->IsActive());

  // Firing the timer stands for the end of the pause: the bonus cards disappear, the hand turns
  // face down and betting opens again.
  ASSERT_TRUE(animate->Fire());
  EXPECT_FALSE(form->ImageCard[6]->isVisible());
  for (std::size_t slot = 1; slot <= 5; ++slot) EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), 0) << slot;
  EXPECT_TRUE(Enabled(form->ImageDeal));
  EXPECT_TRUE(Enabled(form->ImageBetMax));
  EXPECT_EQ(Text(form->LabelInfo), "YOU LOSE");  // cleared by the next deal
  Click(form->ImageDeal);
  EXPECT_EQ(Text(form->LabelInfo), "");
}

TEST_F(Form1Test, GameOverShowsItsMessageThenOffersANewGame) {
  // Here the probe matches the game exactly, because the test also draws with nothing held. The
  // hand is therefore sure to lose.
  ChooseFirstDeal([](TPokerEngineCards& cards) {
    cards.DrawCards();
    return cards.GetWinIndex() == 0;
  });
  Click(form->ImageDeal);
  // ChangeCredits sets the total rather than adding to it. One credit pays for exactly one more
  // deal at a bet of 1, which brings the display to 0.
  form->PokerEngineCredits.ChangeCredits(1);  // as a save at the fee would leave it
  Click(form->ImageDeal);
  EXPECT_EQ(Text(form->LabelCreditValue), "0");
  Click(form->ImageDeal);  // draws nothing held: no paying hand

  EXPECT_EQ(Text(form->LabelInfo), "YOU LOSE");
  for (PictureControl* control : GameControls())
    EXPECT_FALSE(Enabled(control)) << control->objectName().toStdString();
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealDark);
  // The timers run one after the other. The game over timer must wait until the animation timer
  // has fired, or the message would replace the lost hand before the player has seen it.
  EXPECT_FALSE(gameOver->IsActive());

  ASSERT_TRUE(animate->Fire());
  EXPECT_EQ(Text(form->LabelInfo), "GAME OVER");
  for (std::size_t slot = 1; slot <= 5; ++slot) EXPECT_EQ(form->ImageCard[slot]->PictureIndex(), 0) << slot;
  // The bet falls back to 0, and the table returns to its single credit figures as it does before
  // the first game.
  EXPECT_EQ(Text(form->LabelBetValue), "0");
  EXPECT_EQ(Text(form->LabelWin[9]), "250");
  // The message is up but the game still counts as running until the next timer fires. A click on
  // New in this gap is a case of its own, covered by a later test.
  EXPECT_FALSE(form->NoGameRunning);
  EXPECT_FALSE(Enabled(form->ImageDeal));
  EXPECT_EQ(gameOver->Interval(), 500);
  ASSERT_TRUE(gameOver->IsActive());

  // This switches the window to no game and starts the info timer, which later removes the
  // message. The deal button shows New again without waiting for that.
  ASSERT_TRUE(gameOver->Fire());
  EXPECT_FALSE(gameOver->IsActive());
  EXPECT_TRUE(form->NoGameRunning);
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kNewLit);
  EXPECT_TRUE(Enabled(form->ImageDeal));
  EXPECT_EQ(info->Interval(), 3000);
  ASSERT_TRUE(info->IsActive());

  ASSERT_TRUE(info->Fire());
  EXPECT_EQ(Text(form->LabelInfo), "");
  EXPECT_FALSE(info->IsActive());

  // NEW starts a game without asking.
  Click(form->ImageDeal);
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealLit);
}

TEST_F(Form1Test, InfoTimerLeavesANewerMessageAlone) {
  // Puts another text in place of the game over message before the timer fires. The handler must
  // stop its timer but clear only its own message, or it would wipe the result of a hand played in
  // the meantime.
  form->LabelInfo->setText(QStringLiteral("YOU WIN"));
  form->TimerInfo->Start();
  ASSERT_TRUE(info->Fire());
  EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  EXPECT_FALSE(info->IsActive());
}

TEST_F(Form1Test, NewGameRightAfterGameOverIsNotUndoneByTheNewButtonSwitch) {
  ChooseFirstDeal([](TPokerEngineCards& cards) {
    cards.DrawCards();
    return cards.GetWinIndex() == 0;
  });
  Click(form->ImageDeal);
  form->PokerEngineCredits.ChangeCredits(1);
  Click(form->ImageDeal);
  Click(form->ImageDeal);
  ASSERT_TRUE(animate->Fire());
  ASSERT_TRUE(gameOver->IsActive());

  // Within the half second, "New" starts a game (it still asks, since the
  // window has not switched to "no game" yet).
  MessageBoxAnswer ok(QMessageBox::Ok);
  Click(form->LabelNew);
  EXPECT_TRUE(ok.Answered());
  // Starting a game has to stop the pending timer. If it still fired, it would put the window back
  // to no game in the middle of the new one. Fire returns false when the timer is not active.
  EXPECT_FALSE(gameOver->IsActive());
  EXPECT_FALSE(gameOver->Fire());
  EXPECT_FALSE(form->NoGameRunning);
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealLit);
  Click(form->ImageDeal);
  EXPECT_EQ(Text(form->LabelCreditValue), "99");
}

TEST_F(Form1Test, NewAsksDuringAGameAndCancelChangesNothing) {
  Click(form->ImageDeal);
  Click(form->ImageDeal);
  const int first = form->ImageCard[1]->PictureIndex();
  {
    // The helper must exist before the click, since it has to answer the box that the click opens.
    // Each one sits in its own scope, so it is gone before the next is created.
    MessageBoxAnswer cancel(QMessageBox::Cancel);
    Click(form->LabelNew);
    ASSERT_TRUE(cancel.Answered());
    EXPECT_EQ(cancel.Text(), "This will end your current game!\nAre you sure?");
  }
  EXPECT_EQ(Text(form->LabelCreditValue), "99");
  EXPECT_EQ(form->ImageCard[1]->PictureIndex(), first);
  EXPECT_TRUE(Enabled(form->ImageHold[1]));

  // The helper's click on the deal button lands on the open hand as its draw. Its result does not
  // matter, because the confirmed New below throws that hand away and deals from the chosen clock
  // value.
  StartGameWithPayingDeal();  // only sets the clock: a game runs already
  {
    MessageBoxAnswer ok(QMessageBox::Ok);
    Click(form->LabelNew);
    ASSERT_TRUE(ok.Answered());
  }
  PlayPayingHand();
  ASSERT_EQ(Text(form->LabelInfo), "YOU WIN");
  Click(form->ImageRaise);
  {
    // Asks for New in the middle of a bonus round, the state with the most to undo: the bonus
    // cards, the round count and the message must all be reset.
    MessageBoxAnswer ok(QMessageBox::Ok);
    Click(form->LabelNew);
    ASSERT_TRUE(ok.Answered());
  }
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
  EXPECT_EQ(Text(form->LabelInfo), "");
  EXPECT_EQ(Text(form->LabelBonusValue), "0/0");
  EXPECT_FALSE(form->ImageCard[6]->isVisible());
  EXPECT_TRUE(Enabled(form->ImageBetMax));
}

TEST_F(Form1Test, NewWithoutAGameDoesNotAsk) {
  // Set up although no question is expected: if one did appear it would be answered and reported,
  // instead of waiting for a user.
  MessageBoxAnswer never(QMessageBox::Ok);
  Click(form->LabelNew);
  EXPECT_FALSE(never.Answered());
  EXPECT_FALSE(form->NoGameRunning);
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
}

struct CreditLimitCase {
  // Unsigned because the limit of 3,000,000,000 is beyond a signed 32-bit integer, whose maximum
  // is 2,147,483,647.
  std::uint32_t credits;
  bool frozen;
};

// GoogleTest finds this by argument lookup and uses it to print the parameter; without it a
// failure would list the raw bytes of the struct.
void PrintTo(const CreditLimitCase& c, std::ostream* out) { *out << c.credits << " credits"; }

class CreditLimitTest : public Form1Test, public ::testing::WithParamInterface<CreditLimitCase> {};

TEST_P(CreditLimitTest, OnlyCreditsAboveTheLimitFreezeEveryControl) {
  const CreditLimitCase c = GetParam();
  Click(form->ImageDeal);  // NEW
  // Setting the credits runs the limit check at once, so the buttons and the stop timer can be
  // tested without playing a hand.
  form->PokerEngineCredits.ChangeCredits(c.credits);
  EXPECT_EQ(Text(form->LabelCreditValue), QString::number(c.credits));
  EXPECT_EQ(stopGame->IsActive(), c.frozen);
  EXPECT_EQ(form->ImageDeal->PictureIndex(), c.frozen ? bp::kDealDark : bp::kDealLit);
  EXPECT_EQ(form->ImageBetMax->PictureIndex(), c.frozen ? bp::kBetMaxDark : bp::kBetMaxLit);
  for (PictureControl* control : {form->ImageDeal, form->ImageBetOne, form->ImageBetMax})
    EXPECT_EQ(Enabled(control), !c.frozen) << control->objectName().toStdString();
  EXPECT_TRUE(Enabled(form->LabelNew));

  // Clicked in both cases: at the limit the click deals and opens the holds, one credit above it
  // the disabled button ignores the click.
  Click(form->ImageDeal);
  EXPECT_EQ(Enabled(form->ImageHold[1]), !c.frozen);
  if (!c.frozen) return;
  for (PictureControl* control : GameControls())
    EXPECT_FALSE(Enabled(control)) << control->objectName().toStdString();

  // The spy is attached just before the timer fires, so a count of one means that the timer's
  // handler sent the signal.
  QSignalSpy message(form.get(), &TForm1::creditLimitMessageDue);
  EXPECT_EQ(stopGame->Interval(), 250);
  ASSERT_TRUE(stopGame->Fire());
  EXPECT_FALSE(stopGame->IsActive());
  EXPECT_EQ(message.count(), 1);

  // The menu still works, and a new game plays again.
  MessageBoxAnswer ok(QMessageBox::Ok);
  Click(form->LabelNew);
  EXPECT_TRUE(ok.Answered());
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
  EXPECT_TRUE(Enabled(form->ImageDeal));
  EXPECT_EQ(form->ImageDeal->PictureIndex(), bp::kDealLit);
}

// The two values sit on either side of the boundary: exactly 3,000,000,000 still plays, and one
// more freezes.
INSTANTIATE_TEST_SUITE_P(AtAndAboveTheLimit, CreditLimitTest,
                         ::testing::Values(CreditLimitCase{3'000'000'000u, false},
                                           CreditLimitCase{3'000'000'001u, true}));

TEST_F(Form1Test, TakingAWinPastTheLimitShowsTheTotalAndFreezes) {
  StartGameWithPayingDeal();
  PlayPayingHand();
  // These credits are below the limit, so nothing freezes yet. Taking the hand gives 2,999,500,000
  // + 1,000,000 = 3,000,500,000, which is over it, and the full sum is credited instead of being
  // cut to the limit.
  form->PokerEngineCredits.ChangeCredits(2'999'500'000u);
  form->PokerEngineCredits.SetHand(1'000'000);
  Click(form->ImageTake);
  EXPECT_EQ(Text(form->LabelCreditValue), "3000500000");
  EXPECT_TRUE(stopGame->IsActive());
  for (PictureControl* control : GameControls())
    EXPECT_FALSE(Enabled(control)) << control->objectName().toStdString();
  // The keyboard must respect the freeze as well; a deal started by this key would take the bet
  // from the credits.
  Key(Qt::Key_Return);
  EXPECT_EQ(form->PokerEngineCredits.Credits(), 3'000'500'000u);
}

TEST_F(Form1Test, ExitQuestionAnsweredNoKeepsEverything) {
  Click(form->ImageDeal);
  Click(form->ImageDeal);
  const int first = form->ImageCard[1]->PictureIndex();
  {
    MessageBoxAnswer no(QMessageBox::No);
    // QWidget::close() returns false when the close event is refused. The window's own close and
    // the Quit entry must ask the same question and leave the game untouched after No.
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), "Exit now?");
  }
  {
    MessageBoxAnswer no(QMessageBox::No);
    Click(form->LabelQuit);
    ASSERT_TRUE(no.Answered());
    EXPECT_EQ(no.Text(), "Exit now?");
  }
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(Text(form->LabelCreditValue), "99");
  EXPECT_EQ(form->ImageCard[1]->PictureIndex(), first);
  EXPECT_TRUE(Enabled(form->ImageHold[1]));
}

TEST_F(Form1Test, ExitQuestionAnsweredYesEndsTheProcess) {
  // The threadsafe style starts the test program again for the child process instead of only
  // forking it, which matters because a Qt application may have further threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The click runs in a child process, so the exit ends only that process and the test run
  // continues. Exit code 0 is required, which a crash would not give.
  EXPECT_EXIT(
      {
        MessageBoxAnswer yes(QMessageBox::Yes);
        Click(form->LabelQuit);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Form1Test, MenuCommandsReachTheDialogHooks) {
  QSignalSpy save(form.get(), &TForm1::saveCommand);
  QSignalSpy load(form.get(), &TForm1::loadCommand);
  QSignalSpy send(form.get(), &TForm1::highScoreSendCommand);
  QSignalSpy view(form.get(), &TForm1::highScoreViewCommand);
  QSignalSpy about(form.get(), &TForm1::aboutCommand);
  QSignalSpy aboutPress(form.get(), &TForm1::aboutMouseDown);
  Click(form->LabelSave);
  Click(form->LabelLoad);
  Click(form->LabelHighSend);
  Click(form->LabelHighView);
  Click(form->LabelAbout);
  // A right press with modifiers reaches the mouse down signal but not the click signal, so the
  // two hooks end with different counts.
  QTest::mouseClick(form->LabelAbout, Qt::RightButton, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(save.count(), 1);
  EXPECT_EQ(load.count(), 1);
  EXPECT_EQ(send.count(), 1);
  EXPECT_EQ(view.count(), 1);
  EXPECT_EQ(about.count(), 1);  // the right button is no click
  ASSERT_EQ(aboutPress.count(), 2);
  // The first index picks the emission and the second the argument: at(1) is the right press, with
  // the buttons first and the modifiers second.
  EXPECT_EQ(aboutPress.at(1).at(0).value<Qt::MouseButtons>(), Qt::MouseButtons(Qt::RightButton));
  EXPECT_EQ(aboutPress.at(1).at(1).value<Qt::KeyboardModifiers>(), Qt::ShiftModifier | Qt::ControlModifier);
}

// --- Keyboard play ---

TEST_F(Form1Test, KeysActOnlyWhileTheirControlIsEnabled) {
  // The form itself holds the focus, so key presses arrive at its handler and are not consumed by
  // a control.
  EXPECT_EQ(QApplication::focusWidget(), form.get());
  // No game: only the deal key works.
  Key(Qt::Key_B);
  Key(Qt::Key_M);
  Key(Qt::Key_1);
  EXPECT_EQ(Text(form->LabelBetValue), "0");
  Key(Qt::Key_Space);
  EXPECT_EQ(Text(form->LabelCreditValue), "100");

  // Idle: bet keys work, card keys do not.
  Key(Qt::Key_B);
  // The new game starts at a bet of 1 and B adds one, so the deal by Enter takes 2 and leaves 98.
  EXPECT_EQ(Text(form->LabelBetValue), "2");
  Key(Qt::Key_1);
  EXPECT_FALSE(form->PokerEngineCards.Held(1));
  Key(Qt::Key_Enter);
  EXPECT_EQ(Text(form->LabelCreditValue), "98");

  // Dealt: holds work, bet keys and the bonus keys do not.
  Key(Qt::Key_3);
  EXPECT_EQ(form->ImageHold[3]->PictureIndex(), bp::kHoldLit);
  Key(Qt::Key_3);
  EXPECT_EQ(form->ImageHold[3]->PictureIndex(), bp::kHoldDark);
  Key(Qt::Key_B);
  Key(Qt::Key_M);
  EXPECT_EQ(Text(form->LabelBetValue), "2");
  // These keys belong to double, take, a bonus card and the guesses, whose controls are disabled
  // while a hand is open. The checks below confirm that no bonus round began and that the hand
  // still waits for its draw.
  for (const int key : {Qt::Key_D, Qt::Key_T, Qt::Key_6, Qt::Key_Left, Qt::Key_H, Qt::Key_Down}) Key(key);
  EXPECT_EQ(form->PokerEngineIII.BonusTimes(), 0);
  EXPECT_FALSE(form->ImageCard[6]->isVisible());
  EXPECT_FALSE(form->PokerEngineIII.AwaitingDeal());
}

TEST_F(Form1Test, AWholeGameWithABonusRoundPlaysFromTheKeyboard) {
  StartGameWithPayingDeal();
  EXPECT_EQ(Text(form->LabelCreditValue), "100");
  Key(Qt::Key_Return);  // deal
  for (const int key : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5}) Key(key);
  Key(Qt::Key_Return);  // draw
  ASSERT_EQ(Text(form->LabelInfo), "YOU WIN");

  // Paid: only double and take; the deal and hold keys do nothing.
  Key(Qt::Key_Return);
  Key(Qt::Key_1);
  EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  Key(Qt::Key_D);
  EXPECT_TRUE(form->ImageCard[6]->isVisible());

  // Bonus cards down: guesses and picks wait for the reveal.
  Key(Qt::Key_H);
  Key(Qt::Key_2);
  EXPECT_FALSE(form->PokerEngineIII.BonusCardShown());
  Key(Qt::Key_Right);
  ASSERT_TRUE(form->PokerEngineIII.BonusCardShown());
  EXPECT_EQ(form->ImageCard[7]->PictureIndex(),
            TPokerEngineCards::CardImageIndexOf(form->PokerEngineCards.BonusCard()));
  Key(Qt::Key_Left);  // the other bonus card is disabled now
  EXPECT_EQ(form->ImageCard[6]->PictureIndex(), 0);

  const int reference = TPokerEngineCards::CardValue(form->PokerEngineCards.BonusCard());
  // Zero stands for no slot found yet and also ends the loop. Qt numbers the digit keys in
  // sequence, so slot 3 becomes Key_0 + 3, which is Key_3.
  int pickKey = 0;
  bool higher = true;
  for (std::size_t slot = 1; slot <= 5 && pickKey == 0; ++slot) {
    const int rank = TPokerEngineCards::CardValue(form->PokerEngineCards.HandCard(slot));
    if (rank != reference) {
      pickKey = Qt::Key_0 + static_cast<int>(slot);
      higher = rank > reference;
    }
  }
  ASSERT_NE(pickKey, 0);
  Key(higher ? Qt::Key_Up : Qt::Key_Down);
  EXPECT_EQ(form->PokerEngineCards.BonusHighLow(), higher ? TBonus::Higher : TBonus::Lower);
  // Read before the pick because a win doubles it: a hand of 4 becomes 8, and T then adds those 8
  // to the credits.
  const QString hand = Text(form->LabelHandValue);
  Key(pickKey);
  EXPECT_EQ(Text(form->LabelInfo), "YOU WIN");
  EXPECT_EQ(Text(form->LabelHandValue), QString::number(2 * hand.toUInt()));

  const std::uint32_t credits = form->PokerEngineCredits.Credits();
  Key(Qt::Key_T);
  EXPECT_EQ(form->PokerEngineCredits.Credits(), credits + 2 * hand.toUInt());
  EXPECT_EQ(Text(form->LabelBonusValue), "0/0");
  Key(Qt::Key_M);  // bet max deals at once
  EXPECT_EQ(Text(form->LabelBetValue), "10");
  EXPECT_FALSE(form->PokerEngineIII.AwaitingDeal());
}

TEST_F(Form1Test, ButtonsNameTheirKeys) {
  // Only the key's name is looked for, so the rest of a tooltip can be reworded without breaking
  // the test.
  EXPECT_TRUE(form->ImageDeal->toolTip().contains("Enter"));
  EXPECT_TRUE(form->ImageBetOne->toolTip().contains("key B"));
  EXPECT_TRUE(form->ImageBetMax->toolTip().contains("key M"));
  EXPECT_TRUE(form->ImageRaise->toolTip().contains("key D"));
  EXPECT_TRUE(form->ImageTake->toolTip().contains("key T"));
  EXPECT_TRUE(form->ImageHigher->toolTip().contains("key H"));
  EXPECT_TRUE(form->ImageLower->toolTip().contains("key L"));
  EXPECT_TRUE(form->ImageHold[4]->toolTip().contains("key 4"));
  EXPECT_TRUE(form->ImageCard[7]->toolTip().contains("key 7"));
}

}  // namespace
