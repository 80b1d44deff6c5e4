#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Ranking of a final five-card hand and the High/Low bonus comparison.
//
// A card code is two characters, rank then suit: rank "2".."9", "T", "J", "Q",
// "K", "A" (the ace is always high), suit "H", "S", "D" or "C".

using TCardCode = std::string_view;

// The five cards of a hand, in slot order (order plays no part in ranking).
using TFiveCards = std::array<TCardCode, 5>;

// The player's guess in a bonus round: the picked card beats the bonus card
// when it is higher (or lower) in rank.
enum class TBonus { Higher, Lower };

// Results of the bonus comparison.
inline constexpr std::uint8_t BonusLose = 0;
inline constexpr std::uint8_t BonusPush = 1;
inline constexpr std::uint8_t BonusWin = 2;

// Rank value of a card code from its first character: "1".."9" their digit,
// "T" 10, "J" 11, "Q" 12, "K" 13, "A" 14; 0 for anything else (or an empty code).
std::uint8_t RankValue(TCardCode code);

// Winning-hand index WinIndex of five cards: 0 no paying hand, 1 jacks or
// better, 2 two pairs, 3 three of a kind, 4 straight, 5 flush, 6 full house,
// 7 four of a kind, 8 straight flush, 9 royal flush. The highest test that
// holds wins (a full house also has three of a kind and ranks 6).
std::uint8_t CalcWinIndex(const TFiveCards& cards);

// The nine tests, each on its own. A low ace never makes a straight:
// A-2-3-4-5 is not one, T-J-Q-K-A is.
bool IsJacksOrBetter(const TFiveCards& cards);  // two cards of equal rank J, Q, K or A
bool IsTwoPairs(const TFiveCards& cards);       // two ranks with exactly two cards each
bool IsThreeOfAKind(const TFiveCards& cards);   // a rank with exactly three cards
bool IsStraight(const TFiveCards& cards);       // five consecutive ranks
bool IsFlush(const TFiveCards& cards);          // five equal suits
bool IsFullHouse(const TFiveCards& cards);      // a rank with exactly three, one with exactly two
bool IsFourOfAKind(const TFiveCards& cards);    // a rank with exactly four cards
bool IsStraightFlush(const TFiveCards& cards);  // straight and flush
bool IsRoyalFlush(const TFiveCards& cards);     // straight flush of T-J-Q-K-A

// The bonus round's verdict on the player's card against the revealed
// reference card: BonusWin when its rank lies on the guessed side, BonusPush
// on equal ranks, BonusLose otherwise. Suits never decide.
std::uint8_t CompareBonus(TCardCode reference, TCardCode player, TBonus guess);
