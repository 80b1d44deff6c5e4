/*
 * Runs the game by passing each player action on to the cards, the credits and the buttons and
 * lights, which must all be set before play starts. DealDraw alternates between deal and draw; a
 * win goes into the hand, which Take banks or Raise stakes in a bonus round. There ChooseGuess
 * sets the guess and CardClick first reveals the reference card, then settles the pick. Pauses
 * after a loss share one timer, whose handler is chosen when the pause starts.
 */
#include "velora/engine/PokerEngineIII.h"

#include <cassert>
#include <utility>

namespace {

constexpr const char* kVersion = "3.1.5";
constexpr const char* kVersionDate = "August 1, 2002";

}  // namespace

TPokerEngineIII::TPokerEngineIII(std::unique_ptr<EngineTimer> AnimateTimer)
    : animateTimer_(std::move(AnimateTimer)), version_(kVersion), versionDate_(kVersionDate) {
  assert(animateTimer_ != nullptr);
  animateTimer_->Stop();
  animateTimer_->SetInterval(animateInterval_);
  // The callback stays the same for the engine's life; StartPause changes the method it leads to.
  animateTimer_->SetOnTimer([this] { (this->*animateHandler_)(); });
}

// The callback captures this, so the timer must not fire once the engine is gone.
TPokerEngineIII::~TPokerEngineIII() { animateTimer_->Stop(); }

void TPokerEngineIII::SetAnimateInterval(std::int32_t value) {
  animateInterval_ = value;
  animateTimer_->SetInterval(value);
}

void TPokerEngineIII::SetVersion(const std::string&) { version_ = kVersion; }

void TPokerEngineIII::SetVersionDate(const std::string&) { versionDate_ = kVersionDate; }

void TPokerEngineIII::StartPause(void (TPokerEngineIII::*handler)()) {
  animateHandler_ = handler;
  animateTimer_->Start();
}

void TPokerEngineIII::ResetAll() {
  buttonsAndLights_->ClearButtonsAndLights();
  cards_->ShowCardBacks();
  credits_->ClearCredits();
}

void TPokerEngineIII::NewGame() {
  // Ends a pause still running, whose handler would otherwise clear the table of the new game.
  animateTimer_->Stop();
  ResetAll();
  buttonsAndLights_->SetNewGameState();
  cards_->ResetDeck();
  credits_->ResetForNewGame();
  awaitingDeal_ = true;
  bonusCardShown_ = false;
  if (OnNewGame) OnNewGame(*this);
}

void TPokerEngineIII::BetOne() { credits_->BetOne(); }

void TPokerEngineIII::BetMax() {
  credits_->BetMax();
  if (dealAfterBetMax_) DealDraw();
}

void TPokerEngineIII::DealDraw() {
  if (awaitingDeal_) {
    awaitingDeal_ = false;
    credits_->PayBet();
    cards_->DealCards();
    buttonsAndLights_->SetDealtState();
    return;
  }

  awaitingDeal_ = true;
  cards_->DrawCards();
  const std::uint8_t winIndex = cards_->GetWinIndex();
  if (winIndex > 0) {
    buttonsAndLights_->SetWinState();
    const std::uint32_t amount = credits_->WinCredit(winIndex);
    // OnWin comes before the amount is added, so a handler reading the hand sees it without this
    // win.
    if (OnWin) OnWin(*this, winIndex, amount, false);
    credits_->AddToHand(amount);
    bonusTimes_ = 0;
    return;
  }

  buttonsAndLights_->SetLoseState();
  if (OnLose) OnLose(*this, false);
  // The bet was paid at the deal, so the rest may be too small for another: 3 credits left at bet
  // 5 lower it to 3.
  credits_->LimitBetToCredits();
  if (credits_->NoCredits()) {
    buttonsAndLights_->SetGameOverState();
    StartPause(&TPokerEngineIII::GameOverTimer);
  }
}

void TPokerEngineIII::CardClick(std::uint8_t Slot) {
  if (Slot < ControlFlag::FirstCard || Slot > ControlFlag::BonusCard2) return;  // no card there
  if (!cards_->CardClick(Slot)) {
    buttonsAndLights_->SetLight(Slot, false, true);  // a hold was released
    return;
  }
  // Must run before the flag is set below: it lights a hold or the revealed card, but not the
  // player's pick.
  if (!bonusCardShown_) buttonsAndLights_->SetLight(Slot, true, true);  // a hold, or the revealed bonus card
  if (Slot >= ControlFlag::BonusCard1) {
    buttonsAndLights_->SetBonusCardShownState();
    bonusCardShown_ = true;
    return;
  }
  if (!bonusCardShown_) return;

  // The player's pick settles the bonus round.
  buttonsAndLights_->SetBonusPickedState();
  bonusCardShown_ = false;
  const std::uint8_t result = cards_->CompareBonusCards();
  if (result == BonusLose) {
    // Told before ClearHand, so the handler can still read the lost stake.
    if (OnLose) OnLose(*this, true);
    credits_->ClearHand();
    credits_->LimitBetToCredits();
    if (credits_->NoCredits()) {
      StartPause(&TPokerEngineIII::GameOverTimer);
    } else {
      buttonsAndLights_->SetBonusLostState();
      StartPause(&TPokerEngineIII::BonusLostTimer);
    }
    bonusTimes_ = 0;
    return;
  }

  if (result == BonusWin) {
    if (OnWin) OnWin(*this, 0, credits_->Hand(), true);
    credits_->RaiseHand();
  } else if (OnPush) {
    OnPush(*this);
  }
  // Raise counts a round as it starts, so a push uses one up too. With a limit of 3, the third
  // round is the last.
  if (bonusTimes_ == maxBonusTimes_) {
    buttonsAndLights_->SetBonusLastState();
  } else {
    buttonsAndLights_->SetBonusContinueState();
  }
}

void TPokerEngineIII::ChooseGuess(bool Higher) {
  cards_->SetBonusHighLow(Higher ? TBonus::Higher : TBonus::Lower);
  buttonsAndLights_->SetGuessChosenState(Higher);
}

void TPokerEngineIII::Raise() {
  cards_->StartBonusCards();
  buttonsAndLights_->SetBonusStartState();
  ++bonusTimes_;
}

void TPokerEngineIII::Take() {
  buttonsAndLights_->SetIdleState();
  credits_->TakeHand();
  cards_->ShowCardBacks();
  bonusTimes_ = 0;
}

void TPokerEngineIII::BonusLostTimer() {
  // Stopping first makes the pause fire once.
  animateTimer_->Stop();
  cards_->ShowCardBacks();
  buttonsAndLights_->SetIdleState();
}

void TPokerEngineIII::GameOverTimer() {
  animateTimer_->Stop();
  // The handler still finds the final cards and lights; ResetAll then clears the table, including
  // anything the handler set up there.
  if (OnGameOver) OnGameOver(*this);
  ResetAll();
}
