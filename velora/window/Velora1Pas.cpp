/*
 * Builds the game window and joins it to the engine. Clicks, keys and timers call engine methods,
 * and the engine answers through events that repaint cards, lights, buttons, numbers and messages.
 * NoGameRunning decides whether the deal button starts a game or goes on with one. Beside play,
 * the window weighs the held cards against the best hold for the hint, the trainer question and
 * the statistics, and caches that analysis. The controls must exist before the engine is reset,
 * since its reports write to them.
 */
#include "velora/window/Velora1Pas.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "velora/resources/ButtonArt.h"
#include "velora/resources/CardArt.h"
#include "velora/resources/PanelArt.h"
#include "velora/saves/StatisticsFile.h"
#include "velora/window/QtEngineTimer.h"
#include "velora/window/StatisticsDialog.h"

namespace {

constexpr QColor kTableGreen{0, 128, 0};
constexpr int kLabelHeight = 14;

// The pay-table lines from the top (royal flush, WinIndex 9) down.
constexpr std::array<const char*, 10> kPayLineNames{
    "", "LabelJacksOrBetter", "LabelTwoPairs", "LabelThreeOfAKind", "LabelStraight", "LabelFlush",
    "LabelFullHouse", "LabelFourOfAKind", "LabelStraightFlush", "LabelRoyalFlush"};
// Runs parallel to kPayLineNames: one win index selects the object name there and the visible
// caption here.
constexpr std::array<const char*, 10> kPayLineCaptions{
    "", "Jacks or Better", "Two Pairs", "Three of a Kind", "Straight", "Flush",
    "Full House", "Four of a Kind", "Straight Flush", "Royal Flush"};

// Lefts of card slots 1 to 7; the hand lies at the bottom, the bonus cards
// above slots 4 and 5.
constexpr std::array<int, 8> kCardLeft{0, 8, 88, 168, 248, 328, 248, 328};

// Without an application object the pictures are drawn at plain size.
qreal ArtPixelRatio() { return qApp != nullptr ? qApp->devicePixelRatio() : 1.0; }

QString Decimal(std::uint32_t value) { return QString::number(value); }

// The trainer setting in the game's configuration file.
constexpr const char* kTrainerKey = "trainer/enabled";

// Expected values and chances as the hint shows them.
QString Credits3(double value) { return QString::number(value, 'f', 3); }
// Takes a fraction, not a percentage: 0.425 shows as 42.5.
QString Percent1(double value) { return QString::number(100.0 * value, 'f', 1); }

void SetTextColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

}  // namespace

// The constructor takes its clock and timers from this struct and makes none itself, so another
// source of time can be passed in. The clock is only pointed to, while the timers are owned.
TForm1::Timing TForm1::Timing::Real() {
  Timing timing;
  timing.clock = &EngineClock::System();
  timing.animateTimer = std::make_unique<QtEngineTimer>();
  timing.gameOver = std::make_unique<QtEngineTimer>();
  timing.info = std::make_unique<QtEngineTimer>();
  timing.stopGame = std::make_unique<QtEngineTimer>();
  return timing;
}

// Takes over the four timers from `timing` and dereferences its clock, which therefore must not be
// null. The window flags leave out the maximize button, as the size is fixed.
TForm1::TForm1(Timing timing, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      ImageListCards(MakeCardPictures(ArtPixelRatio())),
      ImageListButtons(MakeButtonPictures(ArtPixelRatio())),
      TimerGameOver(std::move(timing.gameOver)),
      TimerInfo(std::move(timing.info)),
      TimerStopGame(std::move(timing.stopGame)),
      PokerEngineCards(*timing.clock),
      PokerEngineIII(std::move(timing.animateTimer)),
      flagControls_(FlagPictures()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(VeloraTitle());
  setFixedSize(665, 322);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, kTableGreen);
  palette.setColor(QPalette::WindowText, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);
  QFont font;
  font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  // Centres the window in the area that task bars leave free. This has to follow setFixedSize,
  // because rect() must already have the final size. Without a screen the position is left to the
  // system.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  // The order matters: the event handlers write to the controls, so these come first. The engine
  // is configured before the handlers are connected, so the setup values do not reach them one by
  // one.
  BuildControls();
  ConfigureEngine();
  ConnectEngineEvents();

  TimerGameOver->SetInterval(500);
  TimerGameOver->SetOnTimer([this] { TimerGameOverTimer(); });
  TimerInfo->SetInterval(3000);
  TimerInfo->SetOnTimer([this] { TimerInfoTimer(); });
  TimerStopGame->SetInterval(250);
  TimerStopGame->SetOnTimer([this] { TimerStopGameTimer(); });

  // Start-up: the engine's first reports paint every control.
  ResetLightMemory();
  PokerEngineIII.ResetAll();
  // This follows ResetAll because the engine's reports may set the picture and state of the deal
  // button, which would undo the NEW picture.
  NoGameRunning = true;
  ShowNewGameButton();
  LoadedSaveIndex = -1;

  // No control takes the keyboard focus, so the keys of play reach the window.
  setFocus();
}

TForm1::~TForm1() {
  // The handlers capture this window, so its timers are silenced before any member goes away.
  TimerGameOver->Stop();
  TimerInfo->Stop();
  TimerStopGame->Stop();
}

// Creates the controls as children of the window, which deletes them with itself, then ties them
// to the engine's flags and to the click handlers. All positions are fixed pixels within the 665
// by 322 window.
void TForm1::BuildControls() {
  const qreal ratio = ArtPixelRatio();
  // Creation order is stacking order: panels first, everything else on top.
  const auto panel = [&](const char* name, QRect geometry, auto draw) {
    auto* image = new PictureControl(nullptr, this);
    image->setObjectName(QLatin1String(name));
    image->setGeometry(geometry);
    image->SetPixmap(draw(geometry.size(), ratio));
    // Lets mouse events pass through the panel to the window behind it.
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    return image;
  };
  ImageWin = panel("ImageWin", {8, 8, 186, 167}, MakePanelPicture);
  ImageMenu = panel("ImageMenu", {248, 8, 409, 36}, MakePanelPicture);
  ImageInfo2 = panel("ImageInfo2", {424, 51, 233, 124}, MakeTitlePanelPicture);
  ImageInfo = panel("ImageInfo", {424, 189, 233, 97}, MakePanelPicture);

  const auto label = [&](const QString& name, const QString& text, int left, int top) {
    auto* result = new QLabel(text, this);
    result->setObjectName(name);
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result->move(left, top);
    result->adjustSize();
    return result;
  };
  // Numbers grow to the left from a fixed right edge.
  const auto number = [&](const QString& name, const QString& text, int right, int top) {
    auto* result = new QLabel(text, this);
    result->setObjectName(name);
    result->setAlignment(Qt::AlignRight | Qt::AlignTop);
    constexpr int kWidth = 96;
    // A right edge of 583 gives a label from 487 that is 96 wide; with right alignment the last
    // digit stays in place as the number grows.
    result->setGeometry(right - kWidth, top, kWidth, kLabelHeight);
    return result;
  };
  const auto command = [&](const char* name, const char* text, int left) {
    auto* result = new ClickLabel(QString::fromLatin1(text), this);
    result->setObjectName(QLatin1String(name));
    result->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    result->move(left, 18);
    result->adjustSize();
    return result;
  };

  for (std::size_t line = 9; line >= 1; --line) {
    const int top = 21 + static_cast<int>(9 - line) * 16;
    LabelPayLine[line] =
        label(QLatin1String(kPayLineNames[line]), QLatin1String(kPayLineCaptions[line]), 16, top);
    LabelWin[line] = number(QStringLiteral("LabelWin%1").arg(line), QStringLiteral("0"), 186, top);
  }

  LabelNew = command("LabelNew", "New", 256);
  LabelSave = command("LabelSave", "Save", 286);
  LabelLoad = command("LabelLoad", "Load", 321);
  LabelHighscore = label("LabelHighscore", QStringLiteral("Highscore("), 354, 18);
  LabelHighSend = command("LabelHighSend", "send", 415);
  LabelHigh2 = label("LabelHigh2", QStringLiteral("-"), 442, 18);
  LabelHighView = command("LabelHighView", "view", 447);
  LabelHigh3 = label("LabelHigh3", QStringLiteral(")"), 473, 18);
  LabelAbout = command("LabelAbout", "About", 585);
  LabelQuit = command("LabelQuit", "Quit", 625);

  const auto picture = [&](const PictureList& pictures, const QString& name, int left, int top) {
    auto* image = new PictureControl(&pictures, this);
    image->setObjectName(name);
    image->move(left, top);
    image->setCursor(Qt::PointingHandCursor);
    return image;
  };
  for (std::size_t slot = 1; slot <= 7; ++slot) {
    const int top = slot <= 5 ? 189 : 51;
    ImageCard[slot] = picture(ImageListCards, QStringLiteral("ImageCard%1").arg(slot), kCardLeft[slot], top);
    // Card and marker both start hidden. PaintCards looks only at the card and then sets both, so
    // the two must begin in the same state.
    ImageCard[slot]->hide();
  }
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    ImageHold[slot] = picture(ImageListButtons, QStringLiteral("ImageHold%1").arg(slot), kCardLeft[slot], 293);
    ImageHold[slot]->hide();
  }
  ImageHigher = picture(ImageListButtons, QStringLiteral("ImageHigher"), 248, 155);
  ImageLower = picture(ImageListButtons, QStringLiteral("ImageLower"), 328, 155);
  ImageHigher->hide();
  ImageLower->hide();

  LabelInfo = new QLabel(this);
  LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
  LabelInfo->setGeometry(424, 123, 233, 38);
  LabelInfo->setAlignment(Qt::AlignCenter);
  QFont bold = font();
  bold.setBold(true);
  LabelInfo->setFont(bold);

  LabelCredit = label("LabelCredit", QStringLiteral("Credit"), 432, 196);
  LabelHand = label("LabelHand", QStringLiteral("Hand"), 432, 210);
  LabelBet = label("LabelBet", QStringLiteral("Bet"), 432, 224);
  LabelBonus = label("LabelBonus", QStringLiteral("Bonus round"), 432, 238);
  LabelCreditValue = number("LabelCreditValue", QStringLiteral("0"), 583, 196);
  LabelHandValue = number("LabelHandValue", QStringLiteral("0"), 583, 210);
  LabelBetValue = number("LabelBetValue", QStringLiteral("0"), 583, 224);
  LabelBonusValue = number("LabelBonusValue", QStringLiteral("0/0"), 583, 238);

  ImageRaise = picture(ImageListButtons, QStringLiteral("ImageRaise"), 424, 266);
  ImageTake = picture(ImageListButtons, QStringLiteral("ImageTake"), 504, 266);
  ImageBetOne = picture(ImageListButtons, QStringLiteral("ImageBetOne"), 424, 293);
  ImageBetMax = picture(ImageListButtons, QStringLiteral("ImageBetMax"), 504, 293);
  ImageDeal = picture(ImageListButtons, QStringLiteral("ImageDeal"), 584, 293);

  // Which control each engine flag drives.
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    flagControls_[slot].image = ImageHold[slot];
    flagControls_[slot].card = ImageCard[slot];
  }
  // Flags 6 and 7 have -1 as their pictures, so these cards follow the enabled flags but not the
  // lights.
  flagControls_[ControlFlag::BonusCard1].image = ImageCard[6];
  flagControls_[ControlFlag::BonusCard2].image = ImageCard[7];
  flagControls_[ControlFlag::Raise].image = ImageRaise;
  flagControls_[ControlFlag::Take].image = ImageTake;
  flagControls_[ControlFlag::BetOne].image = ImageBetOne;
  flagControls_[ControlFlag::BetMax].image = ImageBetMax;
  flagControls_[ControlFlag::Deal].image = ImageDeal;
  flagControls_[ControlFlag::Higher].image = ImageHigher;
  flagControls_[ControlFlag::Lower].image = ImageLower;

  // Clicks and the keys that stand for them.
  const auto wire = [this](PictureControl* image, void (TForm1::*handler)(), const QString& tip) {
    connect(image, &PictureControl::clicked, this, handler);
    image->setToolTip(tip);
  };
  for (std::size_t slot = 1; slot <= 7; ++slot) {
    // The lambdas outlive the loop, so they capture this number by value. Card and hold marker
    // share one handler, and a click on either does the same.
    const int slotNumber = static_cast<int>(slot);
    connect(ImageCard[slot], &PictureControl::clicked, this, [this, slotNumber] { ImageCardClick(slotNumber); });
    if (slot <= 5) {
      connect(ImageHold[slot], &PictureControl::clicked, this, [this, slotNumber] { ImageCardClick(slotNumber); });
      ImageCard[slot]->setToolTip(tr("Hold, or pick in the bonus round (key %1)").arg(slotNumber));
      ImageHold[slot]->setToolTip(tr("Hold (key %1)").arg(slotNumber));
    }
  }
  ImageCard[6]->setToolTip(tr("Turn up this bonus card (key 6 or Left)"));
  ImageCard[7]->setToolTip(tr("Turn up this bonus card (key 7 or Right)"));
  wire(ImageHigher, &TForm1::ImageHigherClick, tr("Guess higher (key H or Up)"));
  wire(ImageLower, &TForm1::ImageLowerClick, tr("Guess lower (key L or Down)"));
  wire(ImageRaise, &TForm1::ImageRaiseClick, tr("Double up in a bonus round (key D)"));
  wire(ImageTake, &TForm1::ImageTakeClick, tr("Take the win (key T)"));
  wire(ImageBetOne, &TForm1::ImageBetOneClick, tr("Bet one more (key B)"));
  wire(ImageBetMax, &TForm1::ImageBetMaxClick, tr("Bet the maximum and deal (key M)"));
  wire(ImageDeal, &TForm1::ImageDealClick, tr("Deal or draw (Enter or Space)"));

  connect(LabelNew, &ClickLabel::clicked, this, &TForm1::LabelNewClick);
  connect(LabelSave, &ClickLabel::clicked, this, &TForm1::LabelSaveClick);
  connect(LabelLoad, &ClickLabel::clicked, this, &TForm1::LabelLoadClick);
  connect(LabelHighSend, &ClickLabel::clicked, this, &TForm1::LabelHighSendClick);
  connect(LabelHighView, &ClickLabel::clicked, this, &TForm1::LabelHighViewClick);
  connect(LabelAbout, &ClickLabel::clicked, this, &TForm1::LabelAboutClick);
  connect(LabelAbout, &ClickLabel::mousePressed, this, &TForm1::LabelAboutMouseDown);
  connect(LabelQuit, &ClickLabel::clicked, this, &TForm1::LabelQuitClick);
}

// Sets the rules of the game and links the engine to its three parts. The parts are members of
// this window, and the engine is given their addresses.
void TForm1::ConfigureEngine() {
  SaveCreditToFile.SetSaveFile("save.dat");
  PokerEngineIII.SetAnimateInterval(1000);
  PokerEngineIII.SetDealAfterBetMax(true);
  // Only a starting value: ShowWin sets a new limit after each winning hand.
  PokerEngineIII.SetMaxBonusTimes(1);
  PokerEngineIII.SetButtonsAndLights(&PokerEngineButtonsAndLights);
  PokerEngineIII.SetCards(&PokerEngineCards);
  PokerEngineIII.SetCredits(&PokerEngineCredits);

  PokerEngineCredits.SetBet(1);
  PokerEngineCredits.SetMaxBet(10);
  PokerEngineCredits.SetRaiseMultiply(2);
  PokerEngineCredits.SetStartCredits(100);
  // The wins are per credit bet: a full house at a bet of 5 pays 9 * 5 = 45.
  PokerEngineCredits.SetWin1JacksOrBetter(1);
  PokerEngineCredits.SetWin2TwoPairs(2);
  PokerEngineCredits.SetWin3ThreeOfAKind(3);
  PokerEngineCredits.SetWin4Straight(4);
  PokerEngineCredits.SetWin5Flush(6);
  PokerEngineCredits.SetWin6FullHouse(9);
  PokerEngineCredits.SetWin7FourOfAKind(25);
  PokerEngineCredits.SetWin8StraightFlush(50);
  PokerEngineCredits.SetWin9RoyalFlush(250);

  PokerEngineCards.SetBonusHighLow(TBonus::Higher);
  PokerEngineCards.SetHowToShuffle(TShuffle::UsedDeck);
  PokerEngineCards.SetTimesToShuffle(4);
}

// Installs the only path by which the engine reaches the window. The handlers capture this window
// and use its controls without null tests, so BuildControls must have run.
void TForm1::ConnectEngineEvents() {
  PokerEngineCards.OnCardChange = [this](TPokerEngineCards&, const TCards& update, const TCards& visible,
                                         const TCardImageIndex& index) { PaintCards(update, visible, index); };

  PokerEngineButtonsAndLights.OnEnabledButtonsChange = [this](TPokerEngineButtonsAndLights&,
                                                              const TEnabledButtons& enabled) {
    ApplyEnabledButtons(FlagsToBits(enabled));
  };
  PokerEngineButtonsAndLights.OnLightsChange = [this](TPokerEngineButtonsAndLights&, const TLights& lights) {
    ApplyLights(FlagsToBits(lights));
  };

  PokerEngineCredits.OnBetChange = [this](TPokerEngineCredits&, std::uint32_t value) {
    LabelBetValue->setText(Decimal(value));
  };
  PokerEngineCredits.OnCreditsChange = [this](TPokerEngineCredits&, std::uint32_t value) {
    LabelCreditValue->setText(Decimal(value));
    // A balance equal to the limit is still allowed; only a higher one stops the game.
    if (value > CreditLimit) StopAtCreditLimit();
  };
  PokerEngineCredits.OnHandChange = [this](TPokerEngineCredits&, std::uint32_t value) {
    LabelHandValue->setText(Decimal(value));
  };
  PokerEngineCredits.OnWinCreditChange = [this](TPokerEngineCredits&, const TWinCredits& winCredits) {
    for (std::size_t line = 1; line <= 9; ++line) LabelWin[line]->setText(Decimal(winCredits[line]));
  };

  PokerEngineIII.OnNewGame = [this](TPokerEngineIII&) {
    // A game that starts within the half second after game over must not be
    // turned back into "no game" by the pending switch to the NEW button.
    TimerGameOver->Stop();
    ClearWinHighlight(true);
    RefreshHint();
  };
  PokerEngineIII.OnWin = [this](TPokerEngineIII&, std::uint8_t winIndex, std::uint32_t winCredits, bool bonus) {
    if (bonus) {
      // The factor is one less than the multiplier, so that just the gain of the round is counted
      // and not the stake again. With a multiplier of 2, a value of 10 is recorded as 10.
      statistics_.RecordBonusWin(winCredits * (PokerEngineCredits.RaiseMultiply() - 1));
      KeepStatistics();
    }
    ShowWin(winIndex, bonus);
  };
  PokerEngineIII.OnLose = [this](TPokerEngineIII&, bool bonus) {
    if (bonus) {
      // The hand is still at stake here; the controller clears it next.
      statistics_.RecordBonusLoss(PokerEngineCredits.Hand());
      KeepStatistics();
    }
    LabelInfo->setText(QStringLiteral("YOU LOSE"));
    if (bonus) LabelBonusValue->setText(QStringLiteral("0/0"));
  };
  PokerEngineIII.OnPush = [this](TPokerEngineIII&) { LabelInfo->setText(QStringLiteral("PUSH")); };
  PokerEngineIII.OnGameOver = [this](TPokerEngineIII&) {
    LabelInfo->setText(QStringLiteral("GAME OVER"));
    // The button turns to NEW only when this timer expires, 500 milliseconds later, and OnNewGame
    // can still call that off.
    TimerGameOver->Start();
  };
}

// Repaints the slots marked in `update` and leaves the others as they are. Visibility is changed
// only where it differs, but the picture is set for each marked slot.
void TForm1::PaintCards(const TCards& update, const TCards& visibleCards, const TCardImageIndex& cardImageIndex) {
  for (std::size_t slot = 1; slot <= 7; ++slot) {
    if (!update[slot]) continue;
    PictureControl* card = ImageCard[slot];
    // True when the card's state differs from the wanted one: hidden but due to be visible, or the
    // reverse. isHidden tells the card's own state, whereas isVisible would be false for all
    // children until the window itself is shown.
    if (card->isHidden() == visibleCards[slot]) {
      // The companion comes and goes with its card: the hold marker under a
      // hand card, higher and lower under the bonus cards.
      PictureControl* companion = slot <= 5 ? ImageHold[slot] : slot == 6 ? ImageHigher : ImageLower;
      card->setVisible(visibleCards[slot]);
      companion->setVisible(visibleCards[slot]);
    }
    card->SetPictureIndex(cardImageIndex[slot]);
  }
  // New cards can change both the best hold and the kind of hint that applies.
  RefreshHint();
}

// Remembers every light as lit, so the next dark flag counts as a change and its dark picture gets
// painted.
void TForm1::ResetLightMemory() { LightMemory.fill(true); }

// The leading :: selects the free function, which this method of the same name would otherwise
// hide.
void TForm1::ApplyEnabledButtons(std::string_view bits) { ::ApplyEnabledButtons(flagControls_, bits); }

void TForm1::ApplyLights(std::string_view bits) {
  ::ApplyLights(flagControls_, bits, LightMemory);
  RefreshHint();  // a hold set or released
}

// Paints the deal button without touching LightMemory. The NEW picture therefore stays until the
// deal light itself changes, and repeated reports of the same light do not overwrite it.
void TForm1::ShowNewGameButton() {
  ImageDeal->SetPictureIndex(button_picture::kNewLit);
  ImageDeal->setEnabled(true);
}

// Puts the whole pay table back to black. Raise passes false because the count of bonus rounds
// goes on; a new game and Take pass true.
void TForm1::ClearWinHighlight(bool resetCounter) {
  for (std::size_t line = 1; line <= 9; ++line) {
    SetTextColour(LabelPayLine[line], Qt::black);
    SetTextColour(LabelWin[line], Qt::black);
  }
  if (resetCounter) LabelBonusValue->setText(QStringLiteral("0/0"));
}

// A winning hand earns twice its win index in bonus rounds: a flush, index 5, allows 10 and shows
// "0/10". A bonus win changes neither the limit nor the highlighted line. The range test keeps
// index 0 and values above 9 away from the labels.
void TForm1::ShowWin(std::uint8_t winIndex, bool bonus) {
  if (!bonus && winIndex >= 1 && winIndex <= 9) {
    const auto allowed = static_cast<std::uint8_t>(2 * winIndex);
    PokerEngineIII.SetMaxBonusTimes(allowed);
    LabelBonusValue->setText(QStringLiteral("0/%1").arg(allowed));
    SetTextColour(LabelPayLine[winIndex], Qt::white);
    SetTextColour(LabelWin[winIndex], Qt::white);
  }
  LabelInfo->setText(QStringLiteral("YOU WIN"));
}

// Darkens and disables the controls at once, but leaves the message to a timer. This runs inside
// the engine's report of new credits, so a dialog opened here would hold up that call.
void TForm1::StopAtCreditLimit() {
  const std::string off(ControlFlag::Count, '0');
  ApplyLights(off);
  ApplyEnabledButtons(off);
  TimerStopGame->Start();
}

// std::_Exit runs no destructors and no exit handlers, hence the flush by hand. Whatever must
// survive has to be written beforehand, as KeepStatistics does after each change of the figures.
void TForm1::QuitProgram() {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

void TForm1::ImageBetOneClick() { PokerEngineIII.BetOne(); }

// The engine is set to deal after this bet. The message is cleared first, so that a text written
// by the engine's events during the call remains.
void TForm1::ImageBetMaxClick() {
  LabelInfo->clear();
  PokerEngineIII.BetMax();
}

// Starts a game, deals or draws, whichever is due. The bet, the hold and its shortfall are read
// before the engine is called, because the draw replaces the cards they belong to.
void TForm1::ImageDealClick() {
  // A draw is weighed against the best hold: for trainer mode and for the
  // statistics.
  const bool drawing = HandDealt();
  std::uint64_t shortfall = 0;  // EV numerator the hold gives up
  const std::uint32_t bet = PokerEngineCredits.Bet();
  if (drawing) {
    const THoldAnalysis& analysis = CurrentAnalysis();
    // The result is unsigned, so this relies on `best` having the largest numerator of all holds.
    // It is 0 when the player's hold is as good as the best one.
    shortfall = analysis.holds[analysis.best].evNumerator - analysis.holds[CurrentHold()].evNumerator;
    // Asks only when more than a thousandth of a credit is lost, compared without dividing. A
    // smaller loss, such as 0.0004, would appear in the question as 0.000.
    if (trainerMode_ && shortfall * 1000 > EvDenominator) {
      const QString text = tr("This hold gives up %1 credits of expected value. Draw anyway?")
                               .arg(Credits3(static_cast<double>(shortfall) / EvDenominator));
      QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
      box.setDefaultButton(QMessageBox::No);
      if (box.exec() != QMessageBox::Yes) return;  // back to holding
    }
  }

  // Cleared before the engine runs, since its events may write the outcome of this very click.
  LabelInfo->clear();
  if (NoGameRunning) {
    // Must change before NewGame: OnNewGame refreshes the hint, and HandDealt reads this flag
    // there.
    NoGameRunning = false;
    PokerEngineIII.NewGame();
  } else {
    PokerEngineIII.DealDraw();
  }

  if (drawing) {
    // Relies on DealDraw having put the final cards in place by the time it returns.
    const std::uint8_t winIndex = PokerEngineCards.GetWinIndex();
    // Index 0 pays nothing and skips the table, whose lines start at 1. Two pairs at a bet of 10
    // pay 2 * 10 = 20.
    const std::uint32_t pay = winIndex > 0 ? PayTableOf(PokerEngineCredits)[winIndex] * bet : 0;
    statistics_.RecordHand(bet, winIndex, pay, shortfall);
    KeepStatistics();
  }
}

// Hand cards and bonus cards take the same path; only the slot is passed on, and the engine
// decides what the click means.
void TForm1::ImageCardClick(int slot) {
  PokerEngineIII.CardClick(static_cast<std::uint8_t>(slot));
  RefreshHint();  // a bonus card turned up, or the pick
}

void TForm1::ImageHigherClick() { PokerEngineIII.ChooseGuess(true); }

void TForm1::ImageLowerClick() { PokerEngineIII.ChooseGuess(false); }

void TForm1::ImageRaiseClick() {
  ClearWinHighlight(false);
  LabelInfo->clear();
  PokerEngineIII.Raise();
  // Read after Raise, so the text shows the counts as that call leaves them. After two pairs the
  // second number is 4, the limit set by ShowWin.
  LabelBonusValue->setText(QStringLiteral("%1/%2").arg(PokerEngineIII.BonusTimes()).arg(PokerEngineIII.MaxBonusTimes()));
}

void TForm1::ImageTakeClick() {
  // Highlight and message are cleared before Take, so they do not wipe out what the engine's
  // events write during it.
  ClearWinHighlight(true);
  LabelInfo->clear();
  PokerEngineIII.Take();
  LabelBonusValue->setText(QStringLiteral("0/0"));
}

void TForm1::LabelNewClick() {
  // Asks only while a game is running; after game over a new one starts at once.
  if (!NoGameRunning && !Confirm(tr("This will end your current game!\nAre you sure?"), true)) return;
  LabelInfo->clear();
  NoGameRunning = false;
  PokerEngineIII.NewGame();
}

void TForm1::LabelQuitClick() { AskToQuit(); }

// Like the other menu commands that only emit a signal, this leaves the work to whoever is
// connected to it.
void TForm1::LabelSaveClick() { emit saveCommand(); }

void TForm1::LabelLoadClick() { emit loadCommand(); }

void TForm1::LabelHighSendClick() { emit highScoreSendCommand(); }

void TForm1::LabelHighViewClick() { emit highScoreViewCommand(); }

void TForm1::LabelAboutClick() { emit aboutCommand(); }

void TForm1::LabelAboutMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  emit aboutMouseDown(buttons, modifiers);
}

// Second step after the end of a game: the button becomes NEW, and the info timer then leaves the
// message up for another 3 seconds. The timer repeats, so it is stopped here to act once.
void TForm1::TimerGameOverTimer() {
  TimerGameOver->Stop();
  NoGameRunning = true;
  ShowNewGameButton();
  TimerInfo->Start();
}

void TForm1::TimerInfoTimer() {
  // The text is compared because a newer game may have written another message in the meantime,
  // and that one must stay.
  if (LabelInfo->text() == QStringLiteral("GAME OVER")) LabelInfo->clear();
  TimerInfo->Stop();
}

void TForm1::TimerStopGameTimer() {
  TimerStopGame->Stop();
  emit creditLimitMessageDue();
}

// Enter accepts here, unlike in the trainer question, where No is the default.
bool TForm1::Confirm(const QString& text, bool okCancel) {
  const auto yes = okCancel ? QMessageBox::Ok : QMessageBox::Yes;
  const auto no = okCancel ? QMessageBox::Cancel : QMessageBox::No;
  QMessageBox box(QMessageBox::Question, windowTitle(), text, yes | no, this);
  box.setDefaultButton(yes);
  return box.exec() == yes;
}

void TForm1::AskToQuit() {
  if (Confirm(tr("Exit now?"), false)) QuitProgram();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // The close is refused in every case: on a yes, QuitProgram ends the process itself, and on a no
  // the window simply stays.
  event->ignore();
  AskToQuit();
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // A key held down acts once, or it could go on to bet, deal and draw by itself. The repeats are
  // accepted so that nobody else handles them.
  if (event->isAutoRepeat()) {
    event->accept();
    return;
  }
  PictureControl* target = nullptr;
  switch (event->key()) {
    case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4: case Qt::Key_5:
      // The digit keys have consecutive codes, so Key_3 - Key_0 gives slot 3.
      target = ImageCard[static_cast<std::size_t>(event->key() - Qt::Key_0)];
      break;
    case Qt::Key_6: case Qt::Key_Left: target = ImageCard[6]; break;
    case Qt::Key_7: case Qt::Key_Right: target = ImageCard[7]; break;
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Space: target = ImageDeal; break;
    case Qt::Key_B: target = ImageBetOne; break;
    case Qt::Key_M: target = ImageBetMax; break;
    case Qt::Key_D: target = ImageRaise; break;
    case Qt::Key_T: target = ImageTake; break;
    case Qt::Key_H: case Qt::Key_Up: target = ImageHigher; break;
    case Qt::Key_L: case Qt::Key_Down: target = ImageLower; break;
    case Qt::Key_A:
      event->accept();
      ToggleHint();
      return;
    case Qt::Key_S:
      event->accept();
      ShowStatistics();
      return;
    default: break;
  }
  // Keys without a meaning here go to the base class, which lets a parent have them.
  if (target == nullptr) {
    QWidget::keyPressEvent(event);
    return;
  }
  event->accept();
  // The key presses the control instead of calling a handler, so keyboard and mouse share one
  // path.
  target->Click();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  // A right press on "About" with Shift and Ctrl belongs to the about box.
  if (childAt(event->pos()) == LabelAbout) return;
  BuildContextMenu();
  // The positions rely on the order in BuildContextMenu: the hint is first and the trainer second.
  const auto actions = contextMenu_->actions();
  // The marks are set at each opening because the A key changes the hint without the menu.
  // setChecked does not emit triggered, so no handler runs.
  actions[0]->setChecked(HintShown());
  actions[1]->setChecked(trainerMode_);
  // popup returns at once; the menu can stay open because it belongs to the window, not to this
  // call.
  contextMenu_->popup(event->globalPos());
  event->accept();
}

void TForm1::BuildContextMenu() {
  // The menu is built once and used again, so its actions are not connected twice.
  if (contextMenu_ != nullptr) return;
  contextMenu_ = new QMenu(this);
  contextMenu_->setObjectName(QStringLiteral("MenuAdvisor"));
  // The keys are named after a tab, not bound: the window's own keys serve.
  QAction* hint = contextMenu_->addAction(tr("Show the best hold\tA"));
  hint->setObjectName(QStringLiteral("ActionHint"));
  hint->setCheckable(true);
  // Toggling agrees with the check mark, which was set from the current state when the menu
  // opened.
  connect(hint, &QAction::triggered, this, [this] { ToggleHint(); });
  QAction* trainer = contextMenu_->addAction(tr("Trainer mode"));
  trainer->setObjectName(QStringLiteral("ActionTrainer"));
  trainer->setCheckable(true);
  connect(trainer, &QAction::triggered, this, [this](bool on) { SetTrainerMode(on); });
  QAction* statistics = contextMenu_->addAction(tr("Statistics...\tS"));
  statistics->setObjectName(QStringLiteral("ActionStatistics"));
  connect(statistics, &QAction::triggered, this, [this] { ShowStatistics(); });
}

// Loads both advisor settings; a missing trainer entry means off. The loaded statistics replace
// any figures recorded so far, so this belongs before play. With an empty path, SetTrainerMode and
// KeepStatistics write nothing.
void TForm1::UseAdvisorFiles(const QString& settingsFile, const std::filesystem::path& statisticsFile) {
  settingsFile_ = settingsFile;
  statisticsFile_ = statisticsFile;
  trainerMode_ = QSettings(settingsFile_, QSettings::IniFormat).value(kTrainerKey, false).toBool();
  statistics_ = LoadStatistics(statisticsFile_);
}

void TForm1::ToggleHint() {
  // Made at first use, from the places of the hand cards. RefreshHint uses the marks without a
  // null test, so they must exist before the hint is switched on.
  if (hintMarks_ == nullptr) {
    OneBasedArray<QRect, 5> cards;
    for (std::size_t slot = 1; slot <= 5; ++slot) cards[slot] = ImageCard[slot]->geometry();
    hintMarks_ = std::make_unique<HintMarks>(*this, cards);
  }
  // Flipped before RefreshHint, which returns at once while the hint is off.
  hintShown_ = !hintShown_;
  if (hintShown_) {
    RefreshHint();
  } else {
    hintMarks_->Clear();
  }
}

void TForm1::SetTrainerMode(bool on) {
  trainerMode_ = on;
  if (settingsFile_.isEmpty()) return;
  QSettings settings(settingsFile_, QSettings::IniFormat);
  settings.setValue(kTrainerKey, on);
  // Writes now and not in the destructor, so that the status read next tells whether the file took
  // the value. After a failure the mode still holds for this run.
  settings.sync();
  if (settings.status() != QSettings::NoError) {
    std::fprintf(stderr, "velora: cannot keep trainer mode in %s\n", qPrintable(settingsFile_));
  }
}

void TForm1::ResetStatistics() {
  statistics_ = TGameStatistics();
  // Stored at once, or the old figures would come back at the next load.
  KeepStatistics();
}

void TForm1::ShowStatistics() {
  if (formStatistics_ == nullptr) {
    formStatistics_ = new TFormStatistics([this]() -> const TGameStatistics& { return statistics_; },
                                          [this] { ResetStatistics(); }, this);
  }
  // The dialog is kept between showings, so its labels still hold the figures of the last time.
  formStatistics_->Refresh();
  formStatistics_->exec();
}

// Analyses the hand only when the cards, the bet or the pay table have changed. The held cards are
// not part of that test, because the result covers the holds by mask, and changing a hold needs no
// new analysis. Both callers check HandDealt first. The reference stays good only until a call
// finds another hand.
const THoldAnalysis& TForm1::CurrentAnalysis() {
  std::array<std::string, 5> cards;
  for (std::size_t slot = 1; slot <= 5; ++slot) cards[slot - 1] = std::string(PokerEngineCards.HandCard(slot));
  const std::uint32_t bet = PokerEngineCredits.Bet();
  const TWinCredits payTable = PayTableOf(PokerEngineCredits);
  // The first test must stay first: it stops the others from reading an empty cache.
  if (!analysedHand_ || analysedHand_->cards != cards || analysedHand_->bet != bet ||
      analysedHand_->payTable != payTable) {
    const TFiveCards five = {cards[0], cards[1], cards[2], cards[3], cards[4]};
    analysedHand_ = AnalysedHand{cards, bet, payTable, AnalyseHolds(five, payTable, bet)};
  }
  return analysedHand_->analysis;
}

// Slot n sets bit n - 1, so holding cards 1 and 3 gives 1 + 4 = 5. The result, 0 to 31, is the
// index into the holds of the analysis.
THoldMask TForm1::CurrentHold() const {
  THoldMask hold = 0;
  for (std::size_t slot = 1; slot <= 5; ++slot) {
    if (PokerEngineCards.Held(slot)) hold = static_cast<THoldMask>(hold | 1u << (slot - 1));
  }
  return hold;
}

// True only while a full hand waits for its draw; this is what separates a draw from a deal in
// ImageDealClick.
bool TForm1::HandDealt() const {
  if (NoGameRunning || PokerEngineIII.AwaitingDeal()) return false;
  const TCardImageIndex& faces = PokerEngineCards.CardImageIndex();
  // Looks at slots 1 to 5 and leaves out the bonus cards. One index of 0 is enough to say no, so a
  // partly shown hand is not analysed.
  return std::all_of(faces.begin(), faces.begin() + 5, [](std::uint8_t face) { return face > 0; });
}

// Shows one of three texts: the best hold for a dealt hand, the odds for an open bonus card, or a
// waiting note. It is called after many small changes, so it leaves before any analysis while the
// hint is off.
void TForm1::RefreshHint() {
  if (!HintShown()) return;
  if (HandDealt()) {
    const THoldAnalysis& analysis = CurrentAnalysis();
    hintMarks_->ShowHold(analysis.best, tr("EV: best hold %1 \u00b7 yours %2")
                                            .arg(Credits3(analysis.holds[analysis.best].ev),
                                                 Credits3(analysis.holds[CurrentHold()].ev)));
  } else if (PokerEngineIII.BonusCardShown()) {
    const TBonusOdds odds = BonusOdds(PokerEngineCards.BonusCard());
    hintMarks_->ShowText(
        tr("Wins: higher %1 % \u00b7 lower %2 %").arg(Percent1(odds.higherWins), Percent1(odds.lowerWins)));
  } else {
    hintMarks_->ShowText(tr("The hint shows at each deal"));
  }
}

// Writes the figures after each change. A failure does not interrupt play and is reported once; a
// later success clears the flag, so a new failure is reported again.
void TForm1::KeepStatistics() {
  if (statisticsFile_.empty()) return;
  if (const auto error = ::StoreStatistics(statisticsFile_, statistics_)) {
    if (!statisticsWriteFailed_) std::fprintf(stderr, "velora: %s\n", error->c_str());
    statisticsWriteFailed_ = true;
  } else {
    statisticsWriteFailed_ = false;
  }
}
