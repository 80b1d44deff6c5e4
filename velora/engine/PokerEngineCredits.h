#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "velora/engine/OneBasedArray.h"

// The money of the game: the player's credits, the bet, the hand (the win of
// the current hand, not yet banked and at stake in the bonus round), the
// nine-line pay table and the win column beside it. Every change made by an
// operation is reported through the four events; writing a property reports
// nothing and leaves the win column as it is.

// Pay of each winning hand 1 to 9 at the current bet.
using TWinCredits = OneBasedArray<std::uint32_t, 9>;

class TPokerEngineCredits;

// NewValue is the new bet, credits or hand.
using TNotifyCreditsHandBet = std::function<void(TPokerEngineCredits& Sender, std::uint32_t NewValue)>;
// The win column, valid during the call only.
using TNotifyWinCredit = std::function<void(TPokerEngineCredits& Sender, const TWinCredits& WinCredits)>;

class TPokerEngineCredits {
 public:
  TPokerEngineCredits();

  TPokerEngineCredits(const TPokerEngineCredits&) = delete;
  TPokerEngineCredits& operator=(const TPokerEngineCredits&) = delete;

  // --- Properties ---

  // Credits staked on the next deal. Writing stores only 1 to MaxBet.
  std::uint32_t Bet() const { return bet_; }
  void SetBet(std::uint32_t value);

  // The player's bank; the bet leaves it at the deal.
  std::uint32_t Credits() const { return credits_; }
  void SetCredits(std::uint32_t value) { credits_ = value; }

  // Won by the current hand and not yet banked.
  std::uint32_t Hand() const { return hand_; }
  void SetHand(std::uint32_t value) { hand_ = value; }

  std::uint32_t MaxBet() const { return maxBet_; }
  void SetMaxBet(std::uint32_t value) { maxBet_ = value; }

  // Factor applied to the hand by each won bonus round.
  std::uint32_t RaiseMultiply() const { return raiseMultiply_; }
  void SetRaiseMultiply(std::uint32_t value) { raiseMultiply_ = value; }

  // Credits of a new game.
  std::uint32_t StartCredits() const { return startCredits_; }
  void SetStartCredits(std::uint32_t value) { startCredits_ = value; }

  // Fixed texts of this component; writing stores them again.
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& value);
  const std::string& VersionDate() const { return versionDate_; }
  void SetVersionDate(const std::string& value);

  // The pay table: pay per credit bet of each winning hand.
  std::uint32_t Win1JacksOrBetter() const { return payTable_[1]; }
  void SetWin1JacksOrBetter(std::uint32_t value) { payTable_[1] = value; }
  std::uint32_t Win2TwoPairs() const { return payTable_[2]; }
  void SetWin2TwoPairs(std::uint32_t value) { payTable_[2] = value; }
  std::uint32_t Win3ThreeOfAKind() const { return payTable_[3]; }
  void SetWin3ThreeOfAKind(std::uint32_t value) { payTable_[3] = value; }
  std::uint32_t Win4Straight() const { return payTable_[4]; }
  void SetWin4Straight(std::uint32_t value) { payTable_[4] = value; }
  std::uint32_t Win5Flush() const { return payTable_[5]; }
  void SetWin5Flush(std::uint32_t value) { payTable_[5] = value; }
  std::uint32_t Win6FullHouse() const { return payTable_[6]; }
  void SetWin6FullHouse(std::uint32_t value) { payTable_[6] = value; }
  std::uint32_t Win7FourOfAKind() const { return payTable_[7]; }
  void SetWin7FourOfAKind(std::uint32_t value) { payTable_[7] = value; }
  std::uint32_t Win8StraightFlush() const { return payTable_[8]; }
  void SetWin8StraightFlush(std::uint32_t value) { payTable_[8] = value; }
  std::uint32_t Win9RoyalFlush() const { return payTable_[9]; }
  void SetWin9RoyalFlush(std::uint32_t value) { payTable_[9] = value; }

  // Each fires only when assigned.
  TNotifyCreditsHandBet OnBetChange;
  TNotifyCreditsHandBet OnCreditsChange;
  TNotifyCreditsHandBet OnHandChange;
  TNotifyWinCredit OnWinCreditChange;

  // --- Operations ---
  // The event orders below differ on purpose; the window relies on them.

  // Bet, credits and hand to 0; win column at factor 1.
  // Events: OnWinCreditChange, OnBetChange, OnCreditsChange, OnHandChange.
  void ClearCredits();

  // Credits := StartCredits, bet 1, hand 0.
  // Events: OnWinCreditChange, OnBetChange, OnCreditsChange, OnHandChange.
  void ResetForNewGame();

  // Bet := the smaller of MaxBet and Credits.
  // Events: OnWinCreditChange, OnBetChange.
  void BetMax();

  // Steps the bet by one, back to 1 after MaxBet or when the next step would
  // exceed the credits. Events: OnWinCreditChange, OnBetChange.
  void BetOne();

  // The bet leaves the credits (never below 0). Events: OnCreditsChange.
  void PayBet();

  // Hand += Amount. Events: OnHandChange.
  void AddToHand(std::uint32_t Amount);

  // Hand *= RaiseMultiply. Events: OnHandChange.
  void RaiseHand();

  // Hand := 0. Events: OnHandChange.
  void ClearHand();

  // Moves the hand into the credits. Events: OnCreditsChange, OnHandChange.
  void TakeHand();

  // When the credits no longer cover the bet, bet := credits.
  // Events: OnBetChange, OnWinCreditChange; none when the bet fits.
  void LimitBetToCredits();

  // Credits := Value, lowering the bet to Value when it no longer fits.
  // Events: OnBetChange and OnWinCreditChange (only when the bet was
  // lowered), then OnCreditsChange.
  void ChangeCredits(std::uint32_t Value);

  // True when the credits are 0.
  bool NoCredits() const { return credits_ == 0; }

  // Pay of winning hand WinIndex 1 to 9 at the current bet.
  std::uint32_t WinCredit(std::uint8_t WinIndex) const { return winCredits_[WinIndex]; }

  // Recomputes the win column: pay table times the bet (times 1 at bet 0).
  // Events: OnWinCreditChange.
  void UpdateWinCredits();

  // The win column as last computed.
  const TWinCredits& WinCredits() const { return winCredits_; }

 private:
  void RecomputeWinCredits();
  void NotifyBet();
  void NotifyCredits();
  void NotifyHand();
  void NotifyWinCredits();

  std::uint32_t bet_ = 1;
  std::uint32_t credits_ = 0;
  std::uint32_t hand_ = 0;
  std::uint32_t maxBet_ = 10;
  std::uint32_t raiseMultiply_ = 2;
  std::uint32_t startCredits_ = 100;
  std::string version_;
  std::string versionDate_;
  TWinCredits payTable_ = {{1, 2, 3, 4, 6, 9, 25, 50, 250}};  // Win1JacksOrBetter .. Win9RoyalFlush
  TWinCredits winCredits_{};  // pay table times the bet, what a hand is paid
};
