#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "velora/engine/EngineTimer.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"
#include "velora/engine/PokerEngineCards.h"
#include "velora/engine/PokerEngineCredits.h"

// The game controller: sequences a hand of video poker and the High/Low bonus
// rounds over the three components it drives (cards, credits, buttons and
// lights). The window calls one operation per user action; the outcome of a
// hand comes back through OnNewGame, OnWin, OnLose, OnPush and OnGameOver,
// while the driven components report cards, money and controls themselves.
//
// The controller checks no phase: the enabled controls are the only guard
// against calls out of order. The three components must be set before any
// operation runs.

class TPokerEngineIII;

// Sender only.
using TNotifyEvent = std::function<void(TPokerEngineIII& Sender)>;
// After a paying draw: WinIndex 1 to 9, WinCredits the pay, bonus false.
// After a won bonus round: WinIndex 0, WinCredits the hand before it is
// multiplied, bonus true.
using TNotifyWinEvent =
    std::function<void(TPokerEngineIII& Sender, std::uint8_t WinIndex, std::uint32_t WinCredits, bool bonus)>;
// bonus: false after a losing draw, true after a lost bonus round.
using TNotifyLoseEvent = std::function<void(TPokerEngineIII& Sender, bool bonus)>;

class TPokerEngineIII {
 public:
  // Takes ownership of the timer used for the pauses (after a lost bonus
  // round and before game over); it must not be null.
  explicit TPokerEngineIII(std::unique_ptr<EngineTimer> AnimateTimer);
  ~TPokerEngineIII();

  TPokerEngineIII(const TPokerEngineIII&) = delete;
  TPokerEngineIII& operator=(const TPokerEngineIII&) = delete;

  // --- Properties ---

  // Length of the pauses in milliseconds; writing also sets the timer.
  std::int32_t AnimateInterval() const { return animateInterval_; }
  void SetAnimateInterval(std::int32_t value);

  // The driven components, not owned.
  TPokerEngineButtonsAndLights* ButtonsAndLights() const { return buttonsAndLights_; }
  void SetButtonsAndLights(TPokerEngineButtonsAndLights* value) { buttonsAndLights_ = value; }
  TPokerEngineCards* Cards() const { return cards_; }
  void SetCards(TPokerEngineCards* value) { cards_ = value; }
  TPokerEngineCredits* Credits() const { return credits_; }
  void SetCredits(TPokerEngineCredits* value) { credits_ = value; }

  // Bet max deals at once.
  bool DealAfterBetMax() const { return dealAfterBetMax_; }
  void SetDealAfterBetMax(bool value) { dealAfterBetMax_ = value; }

  // Bonus rounds allowed after one paying hand.
  std::uint8_t MaxBonusTimes() const { return maxBonusTimes_; }
  void SetMaxBonusTimes(std::uint8_t value) { maxBonusTimes_ = value; }

  // Fixed texts of this component; writing stores them again.
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& value);
  const std::string& VersionDate() const { return versionDate_; }
  void SetVersionDate(const std::string& value);

  // Each fires only when assigned.
  TNotifyEvent OnNewGame;
  TNotifyEvent OnGameOver;
  TNotifyLoseEvent OnLose;
  TNotifyEvent OnPush;
  TNotifyWinEvent OnWin;

  // --- Operations ---

  // Everything dark and disabled, five card backs, credits, bet and hand 0.
  // Program start, and the last step of game over.
  void ResetAll();

  // Starts a fresh game with StartCredits credits and bet 1, then fires
  // OnNewGame. A pause still running (after a lost bonus round or before game
  // over) is stopped first: its handler would otherwise end the new game or
  // turn its cards face down.
  void NewGame();

  // The bet one button: steps the bet.
  void BetOne();

  // The bet max button: the largest bet the credits allow, then the deal
  // when DealAfterBetMax.
  void BetMax();

  // The deal button: deals a new hand (paying the bet), or draws and settles
  // the hand. A paying draw fires OnWin before the pay goes into the hand; a
  // losing draw fires OnLose and, when no credits are left, starts the pause
  // before game over.
  void DealDraw();

  // A click on card slot 1 to 7: toggles a hold and its light, reveals a
  // bonus card, or settles the bonus round with the player's pick (OnWin,
  // OnPush or OnLose, the last followed by a pause). Slots outside 1 to 7
  // are ignored.
  void CardClick(std::uint8_t Slot);

  // The higher (true) and lower (false) buttons of a bonus round.
  void ChooseGuess(bool Higher);

  // The raise button: starts a bonus round with the hand at stake.
  void Raise();

  // The take button: banks the hand and returns to idle.
  void Take();

  // Bonus rounds started since the last paying draw.
  std::uint8_t BonusTimes() const { return bonusTimes_; }

  // --- State, read only ---

  // True when the next DealDraw deals; false only while a hand is dealt.
  bool AwaitingDeal() const { return awaitingDeal_; }
  // True between the reveal of the bonus card and the player's pick.
  bool BonusCardShown() const { return bonusCardShown_; }

 private:
  // Pause handlers, one of which the timer runs at its next expiry.
  void BonusLostTimer();
  void GameOverTimer();
  void StartPause(void (TPokerEngineIII::*handler)());

  std::unique_ptr<EngineTimer> animateTimer_;  // the pauses; runs animateHandler_
  void (TPokerEngineIII::*animateHandler_)() = &TPokerEngineIII::GameOverTimer;

  std::int32_t animateInterval_ = 1000;
  TPokerEngineButtonsAndLights* buttonsAndLights_ = nullptr;
  TPokerEngineCards* cards_ = nullptr;
  TPokerEngineCredits* credits_ = nullptr;
  bool dealAfterBetMax_ = true;
  std::uint8_t maxBonusTimes_ = 5;
  std::string version_;
  std::string versionDate_;

  bool awaitingDeal_ = true;     // the next DealDraw deals rather than draws
  bool bonusCardShown_ = false;  // a bonus card is up, the pick is to come
  std::uint8_t bonusTimes_ = 0;  // bonus rounds since the last paying draw
};
