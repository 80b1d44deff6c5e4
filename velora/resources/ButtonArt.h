#pragma once

#include <QtGlobal>

#include "velora/resources/PictureList.h"

// The 17 button pictures of 73 x 20, drawn by code. Each button has a dark
// picture (its light is off) and a lit one; the deal button has a third,
// NEW, shown while no game runs.

inline constexpr int kButtonWidth = 73;  // device-independent pixels
inline constexpr int kButtonHeight = 20;
inline constexpr int kButtonPictureCount = 17;

// Indexes into the button pictures.
namespace button_picture {
inline constexpr int kBetOneDark = 0;
inline constexpr int kBetOneLit = 1;
inline constexpr int kBetMaxDark = 2;
inline constexpr int kBetMaxLit = 3;
inline constexpr int kDealDark = 4;
inline constexpr int kDealLit = 5;
inline constexpr int kHoldDark = 6;
inline constexpr int kHoldLit = 7;
inline constexpr int kDoubleDark = 8;
inline constexpr int kDoubleLit = 9;
inline constexpr int kTakeDark = 10;
inline constexpr int kTakeLit = 11;
inline constexpr int kNewLit = 12;
inline constexpr int kHigherDark = 13;
inline constexpr int kHigherLit = 14;
inline constexpr int kLowerDark = 15;
inline constexpr int kLowerLit = 16;
}  // namespace button_picture

// Draws all 17 pictures for a screen of the given device pixel ratio.
PictureList MakeButtonPictures(qreal devicePixelRatio);
