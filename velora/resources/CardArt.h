#pragma once

#include <QPainterPath>
#include <QtGlobal>

#include "velora/resources/PictureList.h"

// The card pictures of the game, drawn by code.
//
// Index 0 is the card back; 1 to 52 are the faces in the order of the ordered
// deck: hearts 2 to ace, then spades, diamonds and clubs, each 2 to ace. So a
// card's picture index is the engine's card image index.

inline constexpr int kCardWidth = 73;          // device-independent pixels
inline constexpr int kCardHeight = 97;
inline constexpr int kCardPictureCount = 53;   // back plus 52 faces
inline constexpr char kDeckSuits[] = "HSDC";   // suit order of the ordered deck

// Draws all 53 pictures for a screen of the given device pixel ratio, so that
// they stay crisp on HiDPI screens.
PictureList MakeCardPictures(qreal devicePixelRatio);

// The outline of a suit symbol ('H', 'S', 'D' or 'C') centred on the origin,
// one unit high. Empty for any other character.
QPainterPath SuitPath(char suit);
