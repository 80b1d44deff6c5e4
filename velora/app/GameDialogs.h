#pragma once

#include "velora/app/SaveLoadDialogs.h"
#include "velora/web/AboutPas.h"
#include "velora/web/HighScorePas.h"

class TForm1;

// The game's dialogs on the main window's menu: the about box, the load
// dialog, the save dialog and the high-score dialog, created hidden in this
// order, connected to the window's commands and reused for every command.
// The window must outlive them.
class GameDialogs {
 public:
  explicit GameDialogs(TForm1& form);

  GameDialogs(const GameDialogs&) = delete;
  GameDialogs& operator=(const GameDialogs&) = delete;

  TFormAbout FormAbout;
  SaveLoadDialogs SaveLoad;  // the load and the save dialog, with the credit-limit message
  TFormHighScore FormHighScore;
};
