#pragma once

#include <array>
#include <cstdint>

#include "velora/engine/PokerEngineCardsWinIndexPas.h"
#include "velora/engine/PokerEngineCredits.h"

// The exact strategy advisor: for five dealt cards, a pay table and a bet,
// the expected value in credits of each of the 32 ways to hold, over every
// draw from the 47 unseen cards. Nothing is sampled and no strategy is
// stored: each call counts every draw anew.
//
// How it counts quickly: apart from flushes, a final hand's WinIndex depends
// only on its ranks. So the draws of a hold are enumerated as multisets of
// ranks, each weighted by how many draws of real cards give it (a product of
// binomials over the unseen cards of each rank); then the draws that are all
// of the held cards' suit are enumerated card by card and moved from their
// rank-only index to flush, straight flush or royal flush. About 20,000 rank
// patterns per deal instead of 2,598,960 hands.

// A hold as five bits: bit i set holds the card in slot i + 1.
using THoldMask = std::uint8_t;
inline constexpr int HoldCount = 32;

// Numerators of expected values share this denominator, so that two holds
// compare exactly: it is the least common multiple of the numbers of draws
// C(47, n) for n = 0 to 5.
inline constexpr std::uint64_t EvDenominator = 7'669'695;

struct THoldValue {
  // How many of the draws of this hold end in each WinIndex 0 to 9.
  std::array<std::uint32_t, 10> finalHands{};
  // Number of draws: C(47, cards drawn).
  std::uint32_t draws = 0;
  // Expected credits paid for the final hand, times EvDenominator: exact,
  // for comparing holds.
  std::uint64_t evNumerator = 0;
  // The same expected value in credits.
  double ev = 0.0;
};

struct THoldAnalysis {
  std::array<THoldValue, HoldCount> holds{};  // indexed by THoldMask
  // The hold with the highest expected value. Ties go to the hold keeping
  // more cards, then to the one whose lowest differing slot is held (slot 1
  // before slot 2, ...): a fixed rule, so the advice never flickers.
  THoldMask best = 0;
};

// Analyses the hand `cards` (five distinct codes of OrderedDeck) for the pay
// table `payTable` (pay per credit bet of WinIndex 1 to 9) at `bet` credits.
// Each pay times the bet must fit in 32 bits, as it does in the win column.
THoldAnalysis AnalyseHolds(const TFiveCards& cards, const TWinCredits& payTable, std::uint32_t bet);

// The pay table of a credits component, Win1JacksOrBetter to Win9RoyalFlush.
TWinCredits PayTableOf(const TPokerEngineCredits& credits);

// Chances in the bonus round, for the revealed bonus card `reference`: the
// player's pick is one of the 51 other cards, all equally likely, since the
// reveal shuffles the whole deck and deals the pick's slots from it.
struct TBonusOdds {
  double higherWins = 0.0;  // the guess Higher wins
  double lowerWins = 0.0;   // the guess Lower wins
  double push = 0.0;        // equal rank: the hand is kept either way
};
TBonusOdds BonusOdds(TCardCode reference);
