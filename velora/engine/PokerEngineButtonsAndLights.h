#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "velora/engine/OneBasedArray.h"

// Which of the game's fourteen clickable controls are enabled and which are
// lit. The enabled set is what keeps the player's actions in order: the
// controller does not check the phase itself. The controller calls one phase
// operation per step of a hand; each change reaches the window through
// OnEnabledButtonsChange and OnLightsChange, always with the whole set.

// Flag indexes, the same for both sets.
namespace ControlFlag {
inline constexpr std::uint8_t FirstCard = 1;   // 1 to 5: card slots with their hold markers
inline constexpr std::uint8_t LastCard = 5;
inline constexpr std::uint8_t BonusCard1 = 6;  // 6, 7: the bonus cards
inline constexpr std::uint8_t BonusCard2 = 7;
inline constexpr std::uint8_t Raise = 8;
inline constexpr std::uint8_t Take = 9;
inline constexpr std::uint8_t BetOne = 10;
inline constexpr std::uint8_t BetMax = 11;
inline constexpr std::uint8_t Deal = 12;
inline constexpr std::uint8_t Higher = 13;
inline constexpr std::uint8_t Lower = 14;
inline constexpr std::uint8_t Count = 14;
}  // namespace ControlFlag

using TEnabledButtons = OneBasedArray<bool, ControlFlag::Count>;
using TLights = OneBasedArray<bool, ControlFlag::Count>;

class TPokerEngineButtonsAndLights;

// The whole set, valid during the call only; the receiver applies all of it.
using TNotifyEnabledButtons =
    std::function<void(TPokerEngineButtonsAndLights& Sender, const TEnabledButtons& EnabledButtons)>;
using TNotifyLights = std::function<void(TPokerEngineButtonsAndLights& Sender, const TLights& Lights)>;

class TPokerEngineButtonsAndLights {
 public:
  TPokerEngineButtonsAndLights();

  TPokerEngineButtonsAndLights(const TPokerEngineButtonsAndLights&) = delete;
  TPokerEngineButtonsAndLights& operator=(const TPokerEngineButtonsAndLights&) = delete;

  // --- Properties ---

  // Fixed texts of this component; writing stores them again.
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& value);
  const std::string& VersionDate() const { return versionDate_; }
  void SetVersionDate(const std::string& value);

  // Each fires only when assigned.
  TNotifyEnabledButtons OnEnabledButtonsChange;
  TNotifyLights OnLightsChange;

  const TEnabledButtons& EnabledButtons() const { return enabledButtons_; }
  const TLights& Lights() const { return lights_; }

  // --- Primitives ---

  // EnabledButtons[Index] := Value; fires OnEnabledButtonsChange when Notify.
  void SetButton(std::uint8_t Index, bool Value, bool Notify);
  // Lights[Index] := Value; fires OnLightsChange when Notify.
  void SetLight(std::uint8_t Index, bool Value, bool Notify);

  // --- Phase operations ---
  // Each notifies once its lights are complete and once its buttons are
  // complete; lights come first except in SetGuessChosenState. Flags an
  // operation does not name keep their value.

  // Everything dark and disabled (game reset).
  void ClearButtonsAndLights();
  // Bet one, bet max and deal lit and enabled (a game starts).
  void SetNewGameState();
  // ClearButtonsAndLights, then bet one, bet max and deal lit and enabled.
  void SetIdleState();
  // Holds enabled, bet buttons dark and disabled; deal stays for the draw.
  void SetDealtState();
  // Raise and take only (a paying draw).
  void SetWinState();
  // Holds off, bet buttons back; deal stays for the next deal.
  void SetLoseState();
  // Raise, take, bet and deal off (credits ran out after a draw).
  void SetGameOverState();
  // ClearButtonsAndLights, then the two bonus cards enabled.
  void SetBonusStartState();
  // Bonus cards disabled, higher and lower enabled.
  void SetBonusCardShownState();
  // Buttons first: the five cards enabled, higher and lower disabled; then the
  // chosen guess lit (13 for Higher, else 14; the other keeps its light).
  void SetGuessChosenState(bool Higher);
  // The five cards disabled after the pick.
  void SetBonusPickedState();
  // Raise and take lit and enabled (another bonus round allowed).
  void SetBonusContinueState();
  // Take lit and enabled (the limit of bonus rounds is reached).
  void SetBonusLastState();
  // Cards 1 to 7 disabled (a lost bonus round, the pause before idle).
  void SetBonusLostState();

 private:
  // Writes Value to flags From..To, notifying on the last one when Notify.
  void SetLights(std::uint8_t From, std::uint8_t To, bool Value, bool Notify);
  void SetButtons(std::uint8_t From, std::uint8_t To, bool Value, bool Notify);

  std::string version_;
  std::string versionDate_;
  TEnabledButtons enabledButtons_{};  // controls that take clicks
  TLights lights_{};                  // controls shown lit
};
