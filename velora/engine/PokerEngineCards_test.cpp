/*
 * Checks the card engine through its public calls: shuffling, dealing, holding, drawing, bonus
 * cards and the lookup functions. Most cases use the CardsTest fixture, whose fake clock stands
 * still unless a test moves it and whose handler records each OnCardChange event. Since the clock
 * seeds the generator, a fixed time makes a shuffle repeatable, and the hands are compared with
 * the two card lists below. Tests that compare exact cards also fix the starting order and the
 * number of passes, because both change the result.
 */
#include "velora/engine/PokerEngineCards.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "velora/engine/EngineTestFakes.h"

namespace {

// 12:34:56.789 UTC as milliseconds since midnight.
constexpr std::uint32_t kNoon = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;

// The first ten cards of one shuffle pass of the ordered deck seeded with
// kNoon, and of two passes in the same millisecond. Worked out apart from the
// engine; they pin the generator, the reseeding and the rejection sampling.
const std::vector<std::string> kOnePassAtNoon = {"AS", "3S", "7S", "3H", "QD", "QS", "7H", "2D", "4C", "6H"};
// The second pass picks the same positions again, but from the deck the first pass left. 3H,
// second in the ordered deck, lands at position 4 in the first pass; the second pass therefore
// moves the card now at position 2, 3S, to position 4.
const std::vector<std::string> kTwoPassesAtNoon = {"2C", "2S", "7D", "3S", "8C", "8S", "QS", "2H", "5D", "QD"};

// Copies the cards into strings, so a hand taken before a draw can still be compared afterwards.
// Slots count from 1.
std::vector<std::string> Hand(const TPokerEngineCards& cards) {
  std::vector<std::string> hand;
  for (std::uint8_t slot = 1; slot <= 5; ++slot) hand.emplace_back(cards.HandCard(slot));
  return hand;
}

// Positions count from 1, as DeckPosition does.
std::vector<std::string> DeckTop(const TPokerEngineCards& cards, std::uint8_t from, std::uint8_t count) {
  std::vector<std::string> top;
  for (std::uint8_t position = from; position < from + count; ++position) top.emplace_back(cards.Deck()[position]);
  return top;
}

// Here from is a vector index counted from 0, so deck position 6 is index 5.
std::vector<std::string> Slice(const std::vector<std::string>& cards, std::size_t from, std::size_t count) {
  return {cards.begin() + static_cast<std::ptrdiff_t>(from),
          cards.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

// One OnCardChange call as the window would see it.
struct CardChange {
  // Slots whose picture the event asks to be redrawn.
  TCards update;
  TCards visible;
  // Picture number for each slot; 0 is the card back.
  TCardImageIndex images;
};

// The clock is declared before the cards because the cards are constructed with it.
class CardsTest : public ::testing::Test {
 protected:
  CardsTest() {
    clock.now = kNoon;
    cards.OnCardChange = [this](TPokerEngineCards& sender, const TCards& update, const TCards& visible,
                                const TCardImageIndex& images) {
      EXPECT_EQ(&sender, &cards);
      // The arguments are copied, so an earlier event can still be examined after later ones have
      // arrived.
      changes.push_back({update, visible, images});
    };
  }

  FakeEngineClock clock;
  TPokerEngineCards cards{clock};
  std::vector<CardChange> changes;  // every event, in order
};

TEST_F(CardsTest, DealFollowsTheGeneratorFromTheClock) {
  cards.SetHowToShuffle(TShuffle::Card2HtoAC);
  cards.SetTimesToShuffle(1);
  cards.DealCards();

  EXPECT_EQ(Hand(cards), Slice(kOnePassAtNoon, 0, 5));
  EXPECT_EQ(cards.DeckPosition(), 6);
  ASSERT_EQ(changes.size(), 1u);
  // A picture number is the suit's offset (hearts 0, spades 13, diamonds 26, clubs 39) plus the
  // rank value less 1: QD is 26 + 11 = 37. The last two entries pad the bonus slots and are not
  // compared.
  const TCardImageIndex dealt = {{26, 15, 19, 2, 37, 0, 0}};  // AS 3S 7S 3H QD
  for (std::uint8_t slot = 1; slot <= 5; ++slot) {
    EXPECT_EQ(changes[0].images[slot], dealt[slot]) << "slot " << int(slot);
    EXPECT_TRUE(changes[0].update[slot]);
    EXPECT_FALSE(cards.Held(slot));
  }
  EXPECT_FALSE(changes[0].update[6]);
  EXPECT_FALSE(changes[0].update[7]);

  // The draw takes positions 6 onwards in slot order.
  cards.CardClick(2);
  cards.CardClick(4);
  // With 2 and 4 held, slots 1, 3 and 5 take deck positions 6, 7 and 8: QS, 7H and 2D.
  cards.DrawCards();
  EXPECT_EQ(Hand(cards), (std::vector<std::string>{"QS", "3S", "7H", "3H", "2D"}));
  const TCards redrawn = {{true, false, true, false, true, false, false}};
  EXPECT_EQ(changes.back().update, redrawn);
}

// Each pass takes its seed from the clock again, so under a standing clock the passes differ only
// in the deck they start from.
TEST_F(CardsTest, PassesInOneMillisecondRepeatTheSamePermutation) {
  cards.SetHowToShuffle(TShuffle::Card2HtoAC);
  cards.SetTimesToShuffle(2);
  cards.Shuffle();
  EXPECT_EQ(DeckTop(cards, 1, 10), kTwoPassesAtNoon);
}

// A clock that counts its readings and gives up (by throwing) after `limit`
// of them, so that a shuffle that never ends fails instead of hanging.
class CountingClock final : public EngineClock {
 public:
  explicit CountingClock(std::uint32_t limit) : limit_(limit) {}
  std::uint32_t MillisecondsOfDayUtc() const override {
    if (++reads > limit_) throw std::runtime_error("the shuffle reads the clock too often");
    // Every reading is one millisecond later than the last, so no two passes get the same time.
    return kNoon + reads;
  }
  // Mutable because the clock interface makes the reading a const method.
  mutable std::uint32_t reads = 0;

 private:
  std::uint32_t limit_;
};

// 255 is the largest count a byte can hold; a byte counter running up to and including it would
// wrap to 0 and never finish. The limit equals the pass count, so one reading too many throws.
TEST(CardsShuffleTest, ReseedsOncePerPassForEveryPassCount) {
  for (std::uint8_t times : {std::uint8_t{1}, std::uint8_t{4}, std::uint8_t{255}}) {
    SCOPED_TRACE(int(times));
    CountingClock clock(times);
    TPokerEngineCards cards(clock);
    cards.SetTimesToShuffle(times);
    cards.Shuffle();
    EXPECT_EQ(clock.reads, times);
    EXPECT_EQ(cards.DeckPosition(), 1);
  }
}

// Each deal puts the deck back in order before shuffling, so with the clock unchanged the second
// deal equals the first.
TEST_F(CardsTest, OrderedStartRepeatsEveryDeal) {
  cards.SetHowToShuffle(TShuffle::Card2HtoAC);
  cards.SetTimesToShuffle(1);
  cards.DealCards();
  cards.DealCards();
  EXPECT_EQ(Hand(cards), Slice(kOnePassAtNoon, 0, 5));
}

// The first deal shuffles an ordered deck once. The second shuffles the result again, which gives
// the two-pass list; this also shows that dealing leaves the deck order alone.
TEST_F(CardsTest, UsedDeckStartsFromTheOrderTheLastShuffleLeft) {
  cards.SetHowToShuffle(TShuffle::UsedDeck);
  cards.SetTimesToShuffle(1);
  cards.ResetDeck();
  cards.DealCards();
  EXPECT_EQ(Hand(cards), Slice(kOnePassAtNoon, 0, 5));
  cards.DealCards();
  EXPECT_EQ(Hand(cards), Slice(kTwoPassesAtNoon, 0, 5));

  cards.ResetDeck();
  EXPECT_EQ(cards.Deck(), OrderedDeck);
}

TEST_F(CardsTest, DealAndDrawNeverRepeatACard) {
  // The first and last millisecond of a day are included as the ends of the clock's range.
  for (std::uint32_t now : {0u, 1u, kNoon, 86'399'999u}) {
    clock.now = now;
    cards.DealCards();
    std::set<std::string> seen;
    for (std::string card : Hand(cards)) seen.insert(card);
    cards.DrawCards();
    for (std::string card : Hand(cards)) seen.insert(card);
    // A set keeps one copy of each code, so a card dealt twice would leave fewer than 10. Nothing
    // is held, so the draw replaces all five cards and the next position is 5 + 5 + 1 = 11.
    EXPECT_EQ(seen.size(), 10u) << "clock " << now;
    EXPECT_EQ(cards.DeckPosition(), 11);
  }
}

// A repeated card would push another out of the deck, and the set of codes would then lack that
// one.
TEST_F(CardsTest, ShuffleIsAPermutation) {
  cards.Shuffle();
  std::set<TCardCode> codes(cards.Deck().begin(), cards.Deck().end());
  EXPECT_EQ(codes, std::set<TCardCode>(OrderedDeck.begin(), OrderedDeck.end()));
}

// The event comes even when no slot changes, so a listener can count on one per draw; its update
// flags are then all false.
TEST_F(CardsTest, DrawWithAllHeldTakesNothingAndStillReports) {
  cards.DealCards();
  for (std::uint8_t slot = 1; slot <= 5; ++slot) EXPECT_TRUE(cards.CardClick(slot));
  const auto dealt = Hand(cards);
  changes.clear();

  cards.DrawCards();
  EXPECT_EQ(Hand(cards), dealt);
  EXPECT_EQ(cards.DeckPosition(), 6);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].update, TCards{});
}

// CardClick returns the new hold state, true for held and false for released. The caller has to
// show it, as no event is sent.
TEST_F(CardsTest, HoldToggleReportsNothing) {
  cards.DealCards();
  changes.clear();
  EXPECT_TRUE(cards.CardClick(3));
  EXPECT_TRUE(cards.Held(3));
  EXPECT_FALSE(cards.CardClick(3));
  EXPECT_FALSE(cards.Held(3));
  EXPECT_TRUE(changes.empty());

  // Slots that are no card of the hand hold nothing.
  for (std::uint8_t slot : {0, 6, 7, 8}) EXPECT_FALSE(cards.CardClick(slot)) << int(slot);
  EXPECT_TRUE(changes.empty());

  // A new deal clears the holds.
  cards.CardClick(1);
  cards.DealCards();
  EXPECT_FALSE(cards.Held(1));
}

TEST_F(CardsTest, CardBacksAndBonusBacks) {
  cards.DealCards();
  cards.ShowCardBacks();
  ASSERT_EQ(changes.size(), 2u);
  // Slots 6 and 7 are updated though not visible, so bonus cards left from an earlier round get
  // hidden.
  EXPECT_EQ(changes[1].update, (TCards{{true, true, true, true, true, true, true}}));
  EXPECT_EQ(changes[1].visible, (TCards{{true, true, true, true, true, false, false}}));
  EXPECT_EQ(changes[1].images, TCardImageIndex{});
  EXPECT_FALSE(cards.BonusMode());

  cards.StartBonusCards();
  EXPECT_EQ(changes[2].visible, (TCards{{true, true, true, true, true, true, true}}));
  EXPECT_EQ(changes[2].update, (TCards{{true, true, true, true, true, true, true}}));
  EXPECT_EQ(changes[2].images, TCardImageIndex{});
  EXPECT_TRUE(cards.BonusMode());
}

// The first click in bonus mode, on slot 6 or 7, reveals the reference card; the next picks the
// player's card. The cards come from the same shuffle as a normal deal, with slot n taking deck
// position n.
TEST_F(CardsTest, BonusRevealThenPick) {
  cards.SetHowToShuffle(TShuffle::Card2HtoAC);
  cards.SetTimesToShuffle(1);
  cards.StartBonusCards();
  changes.clear();

  // Revealing slot 7 deals all seven face down and turns up slot 7 only.
  EXPECT_TRUE(cards.CardClick(7));
  EXPECT_TRUE(cards.BonusMode());
  EXPECT_EQ(cards.BonusCard(), "7H");  // deck position 7
  for (std::uint8_t slot = 1; slot <= 7; ++slot) EXPECT_EQ(cards.HandCard(slot), kOnePassAtNoon[slot - 1]);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].update, (TCards{{false, false, false, false, false, false, true}}));
  EXPECT_EQ(changes[0].images[7], TPokerEngineCards::CardImageIndexOf("7H"));

  // The pick turns up the picked card only and ends bonus mode.
  EXPECT_TRUE(cards.CardClick(2));
  EXPECT_FALSE(cards.BonusMode());
  EXPECT_EQ(cards.PickedCard(), "3S");
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].update, (TCards{{false, true, false, false, false, false, false}}));

  // 3S against 7H: lower wins, higher loses.
  cards.SetBonusHighLow(TBonus::Lower);
  // The guess is read only when the cards are compared, so one pick can be judged both ways: 3 is
  // below 7.
  EXPECT_EQ(cards.CompareBonusCards(), BonusWin);
  cards.SetBonusHighLow(TBonus::Higher);
  EXPECT_EQ(cards.CompareBonusCards(), BonusLose);
}

TEST_F(CardsTest, WinIndexOfTheHand) {
  cards.SetHowToShuffle(TShuffle::Card2HtoAC);
  cards.SetTimesToShuffle(1);
  cards.DealCards();  // AS 3S 7S 3H QD: a pair of threes pays nothing
  EXPECT_EQ(cards.GetWinIndex(), 0);
}

TEST(CardsPropertiesTest, SettersFollowTheirRules) {
  TPokerEngineCards cards;
  EXPECT_EQ(cards.TimesToShuffle(), 4);
  EXPECT_EQ(cards.HowToShuffle(), TShuffle::UsedDeck);
  EXPECT_EQ(cards.BonusHighLow(), TBonus::Higher);
  cards.SetTimesToShuffle(0);
  // 0 is raised to 1, so a shuffle makes at least one pass.
  EXPECT_EQ(cards.TimesToShuffle(), 1);
  cards.SetTimesToShuffle(7);
  EXPECT_EQ(cards.TimesToShuffle(), 7);

  cards.SetVersion("9.9");
  cards.SetVersionDate("today");
  // The version setters ignore their argument and keep the fixed text.
  EXPECT_EQ(cards.Version(), "1.1.1");
  EXPECT_EQ(cards.VersionDate(), "September 9, 2002");
}

TEST(CardsLookupTest, ImageIndexAndValue) {
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("2H"), 1);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("AH"), 13);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("2S"), 14);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("AS"), 26);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("AD"), 39);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("AC"), 52);
  // Codes are matched exactly, upper case included; anything not in the deck gets 53, one past the
  // last card.
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf("ah"), 53);
  EXPECT_EQ(TPokerEngineCards::CardImageIndexOf(""), 53);

  EXPECT_EQ(TPokerEngineCards::CardValue("AH"), 14);
  EXPECT_EQ(TPokerEngineCards::CardValue("TD"), 10);
  EXPECT_EQ(TPokerEngineCards::CardValue("5C"), 5);
}

}  // namespace
