#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "velora/engine/EngineClock.h"
#include "velora/engine/GameRandom.h"
#include "velora/engine/OneBasedArray.h"
#include "velora/engine/PokerEngineCardsWinIndexPas.h"

// The deck, the seven card slots on the table and the hold flags.
//
// Slots 1 to 5 hold the player's hand (and, in a bonus round, the five cards
// to pick from); slots 6 and 7 are the two bonus cards. A card's image index
// is its position 1 to 52 in OrderedDeck; 0 is the card back. Every visible
// change is reported through OnCardChange, which says which slots to redraw,
// which are shown and which picture each shows. The component knows nothing
// of money or phases: the game controller calls it in the right order.

// The order each shuffle starts from.
enum class TShuffle {
  Card2HtoAC,  // every shuffle starts again from the ordered deck
  UsedDeck,    // every shuffle starts from the order the last one left
};

using TCards = OneBasedArray<bool, 7>;                     // one flag per slot 1 to 7
using TCardImageIndex = OneBasedArray<std::uint8_t, 7>;   // picture per slot 1 to 7, 0 = back
using THeldCards = OneBasedArray<bool, 5>;                // hold flag per hand slot 1 to 5
using TDeck = OneBasedArray<TCardCode, 52>;               // position 1 is taken first

// Hearts 2 to ace, then spades, diamonds and clubs. A code's position here is
// its card image index.
inline constexpr TDeck OrderedDeck = {{
    "2H", "3H", "4H", "5H", "6H", "7H", "8H", "9H", "TH", "JH", "QH", "KH", "AH",
    "2S", "3S", "4S", "5S", "6S", "7S", "8S", "9S", "TS", "JS", "QS", "KS", "AS",
    "2D", "3D", "4D", "5D", "6D", "7D", "8D", "9D", "TD", "JD", "QD", "KD", "AD",
    "2C", "3C", "4C", "5C", "6C", "7C", "8C", "9C", "TC", "JC", "QC", "KC", "AC",
}};

class TPokerEngineCards;

// Slots whose Update entry is true are shown or hidden by VisibleCards and
// show picture CardImageIndex; the others stay as they are. The arrays are
// valid during the call only.
using TNotifyCards = std::function<void(TPokerEngineCards& Sender, const TCards& Update,
                                        const TCards& VisibleCards, const TCardImageIndex& CardImageIndex)>;

class TPokerEngineCards {
 public:
  // `clock` seeds the shuffle and must outlive the component.
  explicit TPokerEngineCards(const EngineClock& clock = EngineClock::System());

  TPokerEngineCards(const TPokerEngineCards&) = delete;
  TPokerEngineCards& operator=(const TPokerEngineCards&) = delete;

  // --- Properties ---

  // The player's guess for the next bonus pick; the controller writes it.
  TBonus BonusHighLow() const { return bonusHighLow_; }
  void SetBonusHighLow(TBonus value) { bonusHighLow_ = value; }

  TShuffle HowToShuffle() const { return howToShuffle_; }
  void SetHowToShuffle(TShuffle value) { howToShuffle_ = value; }

  // Passes per shuffle; writing 0 stores 1.
  std::uint8_t TimesToShuffle() const { return timesToShuffle_; }
  void SetTimesToShuffle(std::uint8_t value);

  // Fixed texts of this component; writing stores them again.
  const std::string& Version() const { return version_; }
  void SetVersion(const std::string& value);
  const std::string& VersionDate() const { return versionDate_; }
  void SetVersionDate(const std::string& value);

  // Fires at most once per operation, after all its changes, when assigned.
  TNotifyCards OnCardChange;

  // --- Operations ---

  // Deck := OrderedDeck. No event.
  void ResetDeck();

  // Shuffles the deck TimesToShuffle times (see HowToShuffle) and starts
  // taking cards from position 1 again. Each pass reseeds from the clock.
  // No event.
  void Shuffle();

  // Five backs in slots 1 to 5, slots 6 and 7 hidden, bonus mode off.
  void ShowCardBacks();

  // Seven backs, bonus mode on: the bonus round waits for a reveal.
  void StartBonusCards();

  // Shuffles and deals five new cards into slots 1 to 5; clears the holds.
  void DealCards();

  // Replaces the cards not held from the deck of the deal, in slot order.
  // Fires also when all five are held (then nothing is redrawn).
  void DrawCards();

  // Outside bonus mode: toggles the hold of slot 1 to 5 and returns whether
  // the card is now held (no event). In bonus mode: slot 6 or 7 shuffles,
  // deals all seven slots face down and turns the clicked bonus card up;
  // slot 1 to 5 turns up the player's pick and ends bonus mode. Returns true
  // in bonus mode. A slot that is no card of the table (a bonus slot outside
  // bonus mode, 0, above 7) changes nothing and returns false.
  bool CardClick(std::uint8_t Slot);

  // WinIndex 0 to 9 of the hand in slots 1 to 5.
  std::uint8_t GetWinIndex() const;

  // BonusLose, BonusPush or BonusWin for PickedCard against BonusCard under
  // the guess BonusHighLow.
  std::uint8_t CompareBonusCards() const;

  // Position 1 to 52 of `Code` in OrderedDeck, 53 when it is not there.
  static std::uint8_t CardImageIndexOf(TCardCode Code);

  // Rank value from the first character: digits their value, T 10 .. A 14.
  static std::uint8_t CardValue(TCardCode Code);

  // --- State, read only ---

  const TDeck& Deck() const { return deck_; }
  std::uint8_t DeckPosition() const { return deckPosition_; }
  TCardCode HandCard(std::uint8_t slot) const { return handCards_[slot]; }
  const TCardImageIndex& CardImageIndex() const { return cardImageIndex_; }
  const TCards& Update() const { return update_; }
  const TCards& VisibleCards() const { return visibleCards_; }
  bool Held(std::uint8_t slot) const { return held_[slot]; }
  bool BonusMode() const { return bonusMode_; }
  TCardCode BonusCard() const { return bonusCard_; }
  TCardCode PickedCard() const { return pickedCard_; }

 private:
  // One shuffle pass: a permutation of `source` written into Deck, built one
  // destination position after the other by rejection sampling.
  void ShufflePass(const TDeck& source);

  // Takes the card at DeckPosition and advances it.
  TCardCode TakeCard();

  void NotifyCardChange();

  const EngineClock& clock_;  // seeds the generator at each shuffle pass
  GameRandom random_;         // draws the shuffle's positions

  TBonus bonusHighLow_ = TBonus::Higher;
  TShuffle howToShuffle_ = TShuffle::UsedDeck;
  std::uint8_t timesToShuffle_ = 4;
  std::string version_;
  std::string versionDate_;

  TDeck deck_ = OrderedDeck;       // current order, position 1 taken first
  std::uint8_t deckPosition_ = 1;  // next position to take, 1-based
  OneBasedArray<TCardCode, 7> handCards_{};  // card in each slot
  TCardImageIndex cardImageIndex_{};         // picture of each slot
  TCards update_{};                          // slots to redraw at the next event
  TCards visibleCards_{};                    // slots that are shown
  THeldCards held_{};                        // hold flags of slots 1 to 5
  bool bonusMode_ = false;  // bonus cards lie face down, the pick is still to come
  TCardCode bonusCard_;     // card revealed from slot 6 or 7
  TCardCode pickedCard_;    // card the player picked from slots 1 to 5
};
