/*
 * Shuffles the deck, fills the card slots and reports what to redraw. Shuffle puts the deck in a
 * new order and resets the take position; TakeCard then serves the deal, the draw and the bonus
 * reveal from there. Each operation that changes the table writes its arrays first and calls
 * NotifyCardChange last. DealCards must come before DrawCards, and StartBonusCards before the two
 * bonus clicks, the bonus card first and the pick second.
 */
#include "velora/engine/PokerEngineCards.h"

namespace {

constexpr const char* kVersion = "1.1.1";
constexpr const char* kVersionDate = "September 9, 2002";

constexpr std::uint8_t kHandSlots = 5;
constexpr std::uint8_t kAllSlots = 7;
constexpr std::uint32_t kDeckSize = 52;

}  // namespace

TPokerEngineCards::TPokerEngineCards(const EngineClock& clock)
    : clock_(clock), version_(kVersion), versionDate_(kVersionDate) {}

// Zero would make the loop in Shuffle run no pass at all and leave the deck in its old order.
void TPokerEngineCards::SetTimesToShuffle(std::uint8_t value) { timesToShuffle_ = value == 0 ? 1 : value; }

void TPokerEngineCards::SetVersion(const std::string&) { version_ = kVersion; }

void TPokerEngineCards::SetVersionDate(const std::string&) { versionDate_ = kVersionDate; }

void TPokerEngineCards::ResetDeck() { deck_ = OrderedDeck; }

void TPokerEngineCards::ShufflePass(const TDeck& source) {
  const TDeck copy = source;  // source may be the deck itself
  OneBasedArray<bool, kDeckSize> taken{};
  random_.Seed(clock_.MillisecondsOfDayUtc());
  // Each source position is used once, so the deck keeps its 52 different cards. Redraws grow more
  // frequent towards the end: for the last destination a single position is still free.
  for (std::uint32_t destination = 1; destination <= kDeckSize; ++destination) {
    std::uint32_t k = random_.DrawBelow(kDeckSize) + 1;
    while (taken[k]) k = random_.DrawBelow(kDeckSize) + 1;
    taken[k] = true;
    deck_[destination] = copy[k];
  }
}

void TPokerEngineCards::Shuffle() {
  // The counter is wider than TimesToShuffle, so 255 passes end as well.
  for (unsigned pass = 1; pass <= timesToShuffle_; ++pass) {
    // Only the first pass can start from OrderedDeck. With four passes, passes 2 to 4 go on from
    // the deck the pass before wrote.
    const bool fromOrdered = pass == 1 && howToShuffle_ == TShuffle::Card2HtoAC;
    ShufflePass(fromOrdered ? OrderedDeck : deck_);
  }
  deckPosition_ = 1;
}

TCardCode TPokerEngineCards::TakeCard() { return deck_[deckPosition_++]; }

void TPokerEngineCards::NotifyCardChange() {
  if (OnCardChange) OnCardChange(*this, update_, visibleCards_, cardImageIndex_);
}

void TPokerEngineCards::ShowCardBacks() {
  bonusMode_ = false;
  cardImageIndex_.fill(0);
  update_.fill(true);
  for (std::uint8_t slot = 1; slot <= kAllSlots; ++slot) visibleCards_[slot] = slot <= kHandSlots;
  NotifyCardChange();
}

void TPokerEngineCards::StartBonusCards() {
  bonusMode_ = true;
  cardImageIndex_.fill(0);
  visibleCards_.fill(true);
  update_.fill(true);
  NotifyCardChange();
}

void TPokerEngineCards::DealCards() {
  Shuffle();
  for (std::uint8_t slot = 1; slot <= kHandSlots; ++slot) {
    handCards_[slot] = TakeCard();
    update_[slot] = true;
    held_[slot] = false;
    cardImageIndex_[slot] = CardImageIndexOf(handCards_[slot]);
  }
  update_[6] = update_[7] = false;
  NotifyCardChange();
}

void TPokerEngineCards::DrawCards() {
  // Replacements come from deck positions 6 onwards, after the dealt five.
  for (std::uint8_t slot = 1; slot <= kHandSlots; ++slot) {
    // A held slot takes no card from the deck: with slots 1 and 3 held, slots 2, 4 and 5 get
    // positions 6, 7 and 8.
    if (held_[slot]) {
      update_[slot] = false;
      continue;
    }
    handCards_[slot] = TakeCard();
    cardImageIndex_[slot] = CardImageIndexOf(handCards_[slot]);
    update_[slot] = true;
  }
  update_[6] = update_[7] = false;
  NotifyCardChange();
}

bool TPokerEngineCards::CardClick(std::uint8_t Slot) {
  // Only the hand takes holds; anything else is no card of the table.
  if (Slot < 1 || Slot > (bonusMode_ ? kAllSlots : kHandSlots)) return false;
  if (!bonusMode_) {
    held_[Slot] = !held_[Slot];
    return held_[Slot];
  }
  if (Slot > kHandSlots) {
    // The reveal: all seven cards are dealt, only the clicked bonus card
    // turns up; the others keep showing backs.
    Shuffle();
    for (std::uint8_t slot = 1; slot <= kAllSlots; ++slot) {
      handCards_[slot] = TakeCard();
      cardImageIndex_[slot] = CardImageIndexOf(handCards_[slot]);
      // The pictures of all seven slots are stored now, but with the flag false the window keeps
      // the backs, and the pick later needs only its own flag.
      update_[slot] = false;
    }
    bonusCard_ = handCards_[Slot];
    update_[Slot] = true;
  } else {
    // The player's pick.
    update_.fill(false);
    update_[Slot] = true;
    // Reads the card dealt at the reveal; no new card is taken.
    pickedCard_ = handCards_[Slot];
    bonusMode_ = false;
  }
  NotifyCardChange();
  return true;
}

std::uint8_t TPokerEngineCards::GetWinIndex() const {
  return CalcWinIndex({handCards_[1], handCards_[2], handCards_[3], handCards_[4], handCards_[5]});
}

// Needs a reveal and a pick first. Before any bonus round both codes are empty, both rank 0, and
// the result is BonusPush.
std::uint8_t TPokerEngineCards::CompareBonusCards() const {
  return CompareBonus(bonusCard_, pickedCard_, bonusHighLow_);
}

// Searches from the front: "2S" follows the 13 hearts and gives 14.
std::uint8_t TPokerEngineCards::CardImageIndexOf(TCardCode Code) {
  for (std::uint8_t position = 1; position <= kDeckSize; ++position) {
    if (OrderedDeck[position] == Code) return position;
  }
  return kDeckSize + 1;
}

std::uint8_t TPokerEngineCards::CardValue(TCardCode Code) { return RankValue(Code); }
