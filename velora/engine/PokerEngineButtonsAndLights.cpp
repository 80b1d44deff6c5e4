/*
 * Keeps one set of flags for buttons and one for lights, and moves both from phase to phase. The
 * phase operations write runs of flags through SetLights and SetButtons, which end in SetLight and
 * SetButton, where the handlers are called. Within a phase, Notify is true just for the write that
 * completes a set, so no half-written set goes out. Phases that write only some flags build on
 * what the phase before left.
 */
#include "velora/engine/PokerEngineButtonsAndLights.h"

namespace {

constexpr const char* kVersion = "1.1.2";
constexpr const char* kVersionDate = "September 9, 2002";

using namespace ControlFlag;

}  // namespace

TPokerEngineButtonsAndLights::TPokerEngineButtonsAndLights() : version_(kVersion), versionDate_(kVersionDate) {}

void TPokerEngineButtonsAndLights::SetVersion(const std::string&) { version_ = kVersion; }

void TPokerEngineButtonsAndLights::SetVersionDate(const std::string&) { versionDate_ = kVersionDate; }

// The flag is stored before the handler runs, so a handler that reads the sender finds the new
// value too. Index runs from 1 to 14.
void TPokerEngineButtonsAndLights::SetButton(std::uint8_t Index, bool Value, bool Notify) {
  enabledButtons_[Index] = Value;
  if (Notify && OnEnabledButtonsChange) OnEnabledButtonsChange(*this, enabledButtons_);
}

void TPokerEngineButtonsAndLights::SetLight(std::uint8_t Index, bool Value, bool Notify) {
  lights_[Index] = Value;
  if (Notify && OnLightsChange) OnLightsChange(*this, lights_);
}

void TPokerEngineButtonsAndLights::SetLights(std::uint8_t From, std::uint8_t To, bool Value, bool Notify) {
  // Only the write at To can notify, so a run gives at most one event. With From above To nothing
  // is written and no event fires.
  for (std::uint8_t index = From; index <= To; ++index) SetLight(index, Value, Notify && index == To);
}

void TPokerEngineButtonsAndLights::SetButtons(std::uint8_t From, std::uint8_t To, bool Value, bool Notify) {
  for (std::uint8_t index = From; index <= To; ++index) SetButton(index, Value, Notify && index == To);
}

void TPokerEngineButtonsAndLights::ClearButtonsAndLights() {
  SetLights(1, Count, false, true);
  SetButtons(1, Count, false, true);
}

void TPokerEngineButtonsAndLights::SetNewGameState() {
  SetLights(BetOne, Deal, true, true);
  SetButtons(BetOne, Deal, true, true);
}

void TPokerEngineButtonsAndLights::SetIdleState() {
  ClearButtonsAndLights();
  SetNewGameState();
}

void TPokerEngineButtonsAndLights::SetDealtState() {
  SetLights(BetOne, BetMax, false, true);
  // Quiet, because the bet buttons are still to be written; the next line completes the set and
  // sends it.
  SetButtons(FirstCard, LastCard, true, false);
  SetButtons(BetOne, BetMax, false, true);
}

void TPokerEngineButtonsAndLights::SetWinState() {
  SetLights(FirstCard, LastCard, false, false);
  SetLights(Raise, Take, true, false);
  // Carries the one event for all three light writes: from an all-dark start the handler gets 8
  // and 9 lit.
  SetLight(Deal, false, true);
  SetButtons(FirstCard, LastCard, false, false);
  SetButtons(Raise, Take, true, false);
  SetButton(Deal, false, true);
}

void TPokerEngineButtonsAndLights::SetLoseState() {
  SetLights(FirstCard, LastCard, false, false);
  SetLights(BetOne, BetMax, true, true);
  SetButtons(FirstCard, LastCard, false, false);
  SetButtons(BetOne, BetMax, true, true);
}

void TPokerEngineButtonsAndLights::SetGameOverState() {
  SetLights(Raise, Deal, false, true);
  SetButtons(Raise, Deal, false, true);
}

void TPokerEngineButtonsAndLights::SetBonusStartState() {
  ClearButtonsAndLights();
  SetButtons(BonusCard1, BonusCard2, true, true);
}

void TPokerEngineButtonsAndLights::SetBonusCardShownState() {
  SetButtons(BonusCard1, BonusCard2, false, false);
  SetButtons(Higher, Lower, true, true);
}

void TPokerEngineButtonsAndLights::SetGuessChosenState(bool Higher) {
  SetButtons(FirstCard, LastCard, true, false);
  // The parameter Higher hides the flag of the same name, so the flag needs its namespace here.
  SetButtons(ControlFlag::Higher, Lower, false, true);
  SetLight(Higher ? ControlFlag::Higher : Lower, true, true);
}

void TPokerEngineButtonsAndLights::SetBonusPickedState() { SetButtons(FirstCard, LastCard, false, true); }

void TPokerEngineButtonsAndLights::SetBonusContinueState() {
  SetLights(Raise, Take, true, true);
  SetButtons(Raise, Take, true, true);
}

void TPokerEngineButtonsAndLights::SetBonusLastState() {
  SetLight(Take, true, true);
  SetButton(Take, true, true);
}

void TPokerEngineButtonsAndLights::SetBonusLostState() { SetButtons(FirstCard, BonusCard2, false, true); }
