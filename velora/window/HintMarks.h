#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include "velora/engine/OneBasedArray.h"
#include "velora/engine/PokerEngineAdvisor.h"

// What the hint paints on the main window: a gold frame around each card of
// the advised hold (the hold markers stay the player's) and one line of text
// at the foot of the message panel. Made only when the player first asks for
// a hint, so a window that never shows one is exactly as before.
class HintMarks {
 public:
  // `window` owns the marks; `cardRects` are the five hand cards' places.
  HintMarks(QWidget& window, const OneBasedArray<QRect, 5>& cardRects);

  HintMarks(const HintMarks&) = delete;
  HintMarks& operator=(const HintMarks&) = delete;

  // Frames the cards of `hold` and shows `text`.
  void ShowHold(THoldMask hold, const QString& text);
  // Shows `text` alone, no frame.
  void ShowText(const QString& text);
  // Nothing shown.
  void Clear();

  QLabel* LabelHint = nullptr;                     // the line of text
  OneBasedArray<QWidget*, 5> ImageHintFrame{};     // frames around cards 1 to 5
};
