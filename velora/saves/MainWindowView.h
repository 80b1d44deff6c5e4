#ifndef VELORA_SAVES_MAINWINDOWVIEW_H_
#define VELORA_SAVES_MAINWINDOWVIEW_H_

#include <QLabel>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "velora/engine/PokerEngineIII.h"
#include "velora/saves/SaveCreditToFile.h"

// The parts of the main window that the save, load and high-score dialogs
// read and change, and nothing more. The main window owns all of them and
// outlives the dialogs; the program start makes the view, so the dialogs
// never depend on the window itself.
struct MainWindowView {
  QWidget& frame;                       // the dialogs are placed against its outer frame
  TSaveCreditToFile& saveCreditToFile;  // the save file
  TPokerEngineIII& pokerEngine;         // NewGame; its Credits() holds the money
  bool& noGameRunning;                  // true until a game starts and after game over
  std::int32_t& loadedSaveIndex;        // save record of the current game, -1 for none
  QLabel& labelInfo;                    // the game's message line, cleared by a stored score
  QLabel& labelBonusValue;              // the bonus counter, "0/0" after a load
  std::function<void()> stopAtCreditLimit;  // freezes play above CreditLimit
};

#endif  // VELORA_SAVES_MAINWINDOWVIEW_H_
