/*
 * Keeps the credits, bet, hand and win column in step and tells listeners about each change. An
 * operation first updates all the fields it touches, recomputes the column if the bet may have
 * changed, and only then calls the handlers, so a handler that reads the sender finds the finished
 * state. The order of the calls is part of the contract with the window.
 */
#include "velora/engine/PokerEngineCredits.h"

#include <algorithm>

namespace {

constexpr const char* kVersion = "1.0.1";
constexpr const char* kVersionDate = "July 26, 2002";

}  // namespace

TPokerEngineCredits::TPokerEngineCredits() : version_(kVersion), versionDate_(kVersionDate) {}

void TPokerEngineCredits::SetBet(std::uint32_t value) {
  // A value out of range is dropped, not clamped: with MaxBet 10, writing 11 keeps the old bet.
  if (value >= 1 && value <= maxBet_) bet_ = value;
}

void TPokerEngineCredits::SetVersion(const std::string&) { version_ = kVersion; }

void TPokerEngineCredits::SetVersionDate(const std::string&) { versionDate_ = kVersionDate; }

void TPokerEngineCredits::NotifyBet() {
  if (OnBetChange) OnBetChange(*this, bet_);
}

void TPokerEngineCredits::NotifyCredits() {
  if (OnCreditsChange) OnCreditsChange(*this, credits_);
}

void TPokerEngineCredits::NotifyHand() {
  if (OnHandChange) OnHandChange(*this, hand_);
}

void TPokerEngineCredits::NotifyWinCredits() {
  if (OnWinCreditChange) OnWinCreditChange(*this, winCredits_);
}

void TPokerEngineCredits::RecomputeWinCredits() {
  // At bet 0 the column shows the plain pay table instead of zeros. At bet 5 a flush pays 6 * 5 =
  // 30. Callers must send the event themselves.
  const std::uint32_t factor = bet_ == 0 ? 1 : bet_;
  for (std::uint8_t winIndex = 1; winIndex <= 9; ++winIndex) winCredits_[winIndex] = payTable_[winIndex] * factor;
}

void TPokerEngineCredits::UpdateWinCredits() {
  RecomputeWinCredits();
  NotifyWinCredits();
}

void TPokerEngineCredits::ClearCredits() {
  bet_ = credits_ = hand_ = 0;
  RecomputeWinCredits();
  NotifyWinCredits();
  NotifyBet();
  NotifyCredits();
  NotifyHand();
}

void TPokerEngineCredits::ResetForNewGame() {
  credits_ = startCredits_;
  bet_ = 1;
  hand_ = 0;
  RecomputeWinCredits();
  NotifyWinCredits();
  NotifyBet();
  NotifyCredits();
  NotifyHand();
}

void TPokerEngineCredits::BetMax() {
  bet_ = std::min(maxBet_, credits_);
  RecomputeWinCredits();
  NotifyWinCredits();
  NotifyBet();
}

void TPokerEngineCredits::BetOne() {
  // The step needs room under both limits: with 4 credits the bet runs 1, 2, 3, 4, 1.
  bet_ = bet_ < maxBet_ && bet_ < credits_ ? bet_ + 1 : 1;
  RecomputeWinCredits();
  NotifyWinCredits();
  NotifyBet();
}

void TPokerEngineCredits::PayBet() {
  // A game started with fewer credits than its bet (a save of 0 credits
  // loaded) must not wrap the credits round to four billion.
  credits_ -= std::min(bet_, credits_);
  NotifyCredits();
}

void TPokerEngineCredits::AddToHand(std::uint32_t Amount) {
  hand_ += Amount;
  NotifyHand();
}

void TPokerEngineCredits::RaiseHand() {
  hand_ *= raiseMultiply_;
  NotifyHand();
}

void TPokerEngineCredits::ClearHand() {
  hand_ = 0;
  NotifyHand();
}

void TPokerEngineCredits::TakeHand() {
  credits_ += hand_;
  hand_ = 0;
  NotifyCredits();
  NotifyHand();
}

void TPokerEngineCredits::LimitBetToCredits() {
  if (credits_ >= bet_) return;
  bet_ = credits_;
  RecomputeWinCredits();
  NotifyBet();
  NotifyWinCredits();
}

void TPokerEngineCredits::ChangeCredits(std::uint32_t Value) {
  credits_ = Value;
  // Compares with the old bet before it is overwritten: bet 5 and Value 3 give bet 3, while Value
  // 50 leaves the bet and column alone.
  const bool lowerBet = Value < bet_;
  if (lowerBet) {
    bet_ = Value;
    RecomputeWinCredits();
    NotifyBet();
    NotifyWinCredits();
  }
  NotifyCredits();
}
