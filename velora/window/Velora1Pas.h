#pragma once

#include <QLabel>
#include <QWidget>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "velora/engine/CreditLimit.h"
#include "velora/engine/EngineClock.h"
#include "velora/engine/EngineTimer.h"
#include "velora/engine/OneBasedArray.h"
#include "velora/engine/PokerEngineAdvisor.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"
#include "velora/engine/PokerEngineCards.h"
#include "velora/engine/PokerEngineCredits.h"
#include "velora/engine/PokerEngineIII.h"
#include "velora/engine/PokerEngineStatistics.h"
#include "velora/resources/PictureList.h"
#include "velora/saves/SaveCreditToFile.h"
#include "velora/widgets/ClickLabel.h"
#include "velora/widgets/PictureControl.h"
#include "velora/widgets/VeloraTitle.h"
#include "velora/window/HintMarks.h"
#include "velora/window/Velora1CodePas.h"

class QMenu;
class TFormStatistics;

// The main window of the game: the pay table, the menu line, the seven card
// slots, the message area, the counters and the game's buttons, with the four
// engine components it owns.
//
// The window only wires user actions to the controller (one operation per
// click or key) and paints what the engine reports through its events; the
// rules of the game live in the engine. Every control carries its name as its
// Qt object name ("ImageDeal", "LabelInfo", ...).
//
// The save, load, high-score and about dialogs plug in through the signals
// below: the program start connects them. They read and write the public
// window state (NoGameRunning, LoadedSaveIndex), the engine components and
// the labels directly.
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Where the window's time comes from. The program uses Real(); tests pass
  // a fixed clock and timers they fire by hand, so nothing waits.
  struct Timing {
    const EngineClock* clock = nullptr;          // seeds the shuffle
    std::unique_ptr<EngineTimer> animateTimer;   // the controller's pauses (1000 ms)
    std::unique_ptr<EngineTimer> gameOver;       // TimerGameOver (500 ms)
    std::unique_ptr<EngineTimer> info;           // TimerInfo (3000 ms)
    std::unique_ptr<EngineTimer> stopGame;       // TimerStopGame (250 ms)

    // The system clock and timers on Qt's event loop.
    static Timing Real();
  };

  // Builds the window and runs its start-up: five card backs, every control
  // dark and disabled except the deal button, which shows NEW.
  explicit TForm1(Timing timing = Timing::Real(), QWidget* parent = nullptr);
  ~TForm1() override;

  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  // --- The art ---
  PictureList ImageListCards;    // 53 cards: 0 the back, then the ordered deck
  PictureList ImageListButtons;  // 17 button pictures, see ButtonArt.h

  // --- Timers ---
  std::unique_ptr<EngineTimer> TimerGameOver;  // 500 ms after game over: offer a new game
  std::unique_ptr<EngineTimer> TimerInfo;      // 3000 ms later: clear "GAME OVER"
  std::unique_ptr<EngineTimer> TimerStopGame;  // 250 ms after the credit limit: its message

  // --- Engine components, linked to the controller ---
  TPokerEngineCards PokerEngineCards;
  TPokerEngineCredits PokerEngineCredits;
  TPokerEngineButtonsAndLights PokerEngineButtonsAndLights;
  TPokerEngineIII PokerEngineIII;

  // The saves, "save.dat" in the current folder (used by the save, load and
  // high-score dialogs).
  TSaveCreditToFile SaveCreditToFile;

  // --- Window state shared with the dialogs ---
  bool NoGameRunning = true;         // from start-up and after game over until a game starts
  std::int32_t LoadedSaveIndex = -1; // save record of the current game, -1 for none
  TControlFlags LightMemory;         // the lights last painted, flag 1 to 14

  // --- Controls (children of the window) ---
  PictureControl* ImageWin = nullptr;    // panel behind the pay table
  PictureControl* ImageMenu = nullptr;   // bar behind the menu labels
  PictureControl* ImageInfo2 = nullptr;  // panel behind the message
  PictureControl* ImageInfo = nullptr;   // panel behind the counters and raise/take
  OneBasedArray<QLabel*, 9> LabelPayLine{};  // captions by WinIndex: 1 LabelJacksOrBetter .. 9 LabelRoyalFlush
  OneBasedArray<QLabel*, 9> LabelWin{};      // LabelWin1 .. LabelWin9, the pay at the current bet
  ClickLabel* LabelNew = nullptr;
  ClickLabel* LabelSave = nullptr;
  ClickLabel* LabelLoad = nullptr;
  QLabel* LabelHighscore = nullptr;
  ClickLabel* LabelHighSend = nullptr;
  QLabel* LabelHigh2 = nullptr;
  ClickLabel* LabelHighView = nullptr;
  QLabel* LabelHigh3 = nullptr;
  ClickLabel* LabelAbout = nullptr;
  ClickLabel* LabelQuit = nullptr;
  OneBasedArray<PictureControl*, 7> ImageCard{};  // ImageCard1 .. ImageCard7 (6, 7 the bonus cards)
  OneBasedArray<PictureControl*, 5> ImageHold{};  // ImageHold1 .. ImageHold5, under the cards
  PictureControl* ImageHigher = nullptr;
  PictureControl* ImageLower = nullptr;
  QLabel* LabelInfo = nullptr;  // the game's messages
  QLabel* LabelCredit = nullptr;
  QLabel* LabelHand = nullptr;
  QLabel* LabelBet = nullptr;
  QLabel* LabelBonus = nullptr;
  QLabel* LabelCreditValue = nullptr;
  QLabel* LabelHandValue = nullptr;
  QLabel* LabelBetValue = nullptr;
  QLabel* LabelBonusValue = nullptr;  // bonus rounds started "/" allowed
  PictureControl* ImageRaise = nullptr;
  PictureControl* ImageTake = nullptr;
  PictureControl* ImageBetOne = nullptr;
  PictureControl* ImageBetMax = nullptr;
  PictureControl* ImageDeal = nullptr;

  // --- Painting operations ---

  // All fourteen remembered lights count as lit, so the next light report
  // repaints every button.
  void ResetLightMemory();
  // Bit strings of fourteen "0"/"1", see Velora1CodePas.h.
  void ApplyEnabledButtons(std::string_view bits);
  void ApplyLights(std::string_view bits);
  // The deal button shows NEW and takes clicks; the light memory stays.
  void ShowNewGameButton();
  // Pay-table lines back to black; "0/0" in the bonus counter when asked.
  void ClearWinHighlight(bool resetCounter);
  // Freezes play above the credit limit: every game control dark and
  // disabled (the engine's own sets stay), then TimerStopGame starts.
  void StopAtCreditLimit();

  // Ends the process at once, without saving anything.
  [[noreturn]] static void QuitProgram();

  // --- The advisor, trainer mode and statistics: all opt-in ---
  // Nothing of them is made before it is first used, so a window that never
  // uses them starts and plays as it always did.

  // Keeps the trainer setting in `settingsFile` (the game's configuration,
  // INI) and the statistics in `statisticsFile`, and reads both now. Until
  // this is called they live in memory only.
  void UseAdvisorFiles(const QString& settingsFile, const std::filesystem::path& statisticsFile);

  // The hint (key A, context menu): while shown, the advised hold is framed
  // at each deal with its expected value and that of the player's hold, and
  // the bonus round shows the chances of higher and lower.
  bool HintShown() const { return hintMarks_ != nullptr && hintShown_; }
  void ToggleHint();
  // The marks of the hint; null until the first hint.
  const HintMarks* Hint() const { return hintMarks_.get(); }

  // Trainer mode (context menu, off by default): a draw with a hold worth
  // less than the best asks first. Kept in the settings file.
  bool TrainerMode() const { return trainerMode_; }
  void SetTrainerMode(bool on);

  // The player's statistics, and the dialog that shows them (key S, context
  // menu), modal. ResetStatistics clears and keeps them.
  const TGameStatistics& Statistics() const { return statistics_; }
  void ResetStatistics();
  void ShowStatistics();
  // The right-click menu of the window; null until first opened.
  QMenu* ContextMenu() const { return contextMenu_; }

 public slots:
  // --- User actions: each calls at most one controller operation ---
  void ImageBetOneClick();
  void ImageBetMaxClick();
  void ImageDealClick();
  void ImageCardClick(int slot);  // card or hold marker 1 to 5, bonus card 6 or 7
  void ImageHigherClick();
  void ImageLowerClick();
  void ImageRaiseClick();
  void ImageTakeClick();
  void LabelNewClick();
  void LabelQuitClick();

  // Menu commands served by the dialogs: each only emits its signal.
  void LabelSaveClick();
  void LabelLoadClick();
  void LabelHighSendClick();
  void LabelHighViewClick();
  void LabelAboutClick();
  void LabelAboutMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

  // --- Timer handlers ---
  void TimerGameOverTimer();
  void TimerInfoTimer();
  void TimerStopGameTimer();  // stops the timer, then emits creditLimitMessageDue

 signals:
  // Hooks for the dialogs, connected at program start.
  void saveCommand();           // "Save" clicked: the save dialog
  void loadCommand();           // "Load" clicked: the load dialog
  void highScoreSendCommand();  // "send" clicked: the high-score dialog
  void highScoreViewCommand();  // "view" clicked: the list page in the browser
  void aboutCommand();          // "About" clicked: the about box
  void aboutMouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);  // any press on "About"
  void creditLimitMessageDue(); // TimerStopGame ticked once after the stop at the credit limit

 protected:
  // The window never closes by itself: it asks "Exit now?".
  void closeEvent(QCloseEvent* event) override;
  // Keyboard play: each key acts exactly like a click on its control; A
  // toggles the hint and S shows the statistics.
  void keyPressEvent(QKeyEvent* event) override;
  // Hint, trainer mode and statistics.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildControls();
  void ConfigureEngine();
  void ConnectEngineEvents();

  // OnCardChange: shows, hides and paints the updated slots.
  void PaintCards(const TCards& update, const TCards& visibleCards, const TCardImageIndex& cardImageIndex);
  void ShowWin(std::uint8_t winIndex, bool bonus);  // OnWin
  // Asks a yes-or-no question; true for the affirmative answer.
  bool Confirm(const QString& text, bool okCancel);
  // Asks "Exit now?" and quits on Yes.
  void AskToQuit();

  // The analysis of the hand on the table at the current bet, counted once
  // per deal.
  const THoldAnalysis& CurrentAnalysis();
  // The hold the player has set, as a mask of slots.
  THoldMask CurrentHold() const;
  // True while five dealt cards wait for the draw.
  bool HandDealt() const;
  // Repaints the hint for the state of play, when it is shown.
  void RefreshHint();
  // Keeps the statistics in their file, when there is one.
  void KeepStatistics();
  // Builds the context menu on first use.
  void BuildContextMenu();

  TFlagControls flagControls_;  // the pictures behind each flag index

  // The analysis of the last hand asked about, and what it was asked for.
  struct AnalysedHand {
    std::array<std::string, 5> cards;
    std::uint32_t bet = 0;
    TWinCredits payTable{};
    THoldAnalysis analysis;
  };
  std::optional<AnalysedHand> analysedHand_;
  std::unique_ptr<HintMarks> hintMarks_;          // made at the first hint
  bool hintShown_ = false;
  bool trainerMode_ = false;
  TGameStatistics statistics_;
  QString settingsFile_;                          // empty: the trainer setting is not kept
  std::filesystem::path statisticsFile_;          // empty: the statistics are not kept
  bool statisticsWriteFailed_ = false;            // reported once until a write succeeds
  QMenu* contextMenu_ = nullptr;                  // owned by the window
  TFormStatistics* formStatistics_ = nullptr;     // owned by the window
};
