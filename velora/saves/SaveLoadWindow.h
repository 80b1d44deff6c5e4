#ifndef VELORA_SAVES_SAVELOADWINDOW_H_
#define VELORA_SAVES_SAVELOADWINDOW_H_

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "velora/engine/PokerEngineIII.h"
#include "velora/saves/SaveCreditToFile.h"

// The parts of the main window that the save and load dialogs read and change.
// The main window owns all of them and outlives the dialogs.
struct SaveLoadWindow {
  QWidget& frame;                       // the dialogs are placed against its outer frame
  TSaveCreditToFile& saveCreditToFile;  // the save file
  TPokerEngineIII& pokerEngine;         // NewGame; its Credits() holds the money
  bool& noGameRunning;                  // true until a game starts and after game over
  std::int32_t& loadedSaveIndex;        // save record of the current game, -1 for none
  QLabel& labelBonusValue;              // the bonus counter, "0/0" after a load
  std::function<void()> stopAtCreditLimit;  // freezes play above CreditLimit
};

#endif  // VELORA_SAVES_SAVELOADWINDOW_H_
