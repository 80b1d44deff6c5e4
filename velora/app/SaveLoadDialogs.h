#ifndef VELORA_APP_SAVELOADDIALOGS_H_
#define VELORA_APP_SAVELOADDIALOGS_H_

#include "velora/saves/LoadPas.h"
#include "velora/saves/SavePas.h"

class TForm1;

// The load and save dialogs of the game, created hidden (in this order) right
// after the main window and reused for every command. They answer the
// window's "Save" and "Load" commands, and show the congratulation when play
// has stopped at the credit limit. The window must outlive them.
class SaveLoadDialogs {
 public:
  explicit SaveLoadDialogs(TForm1& form);

  SaveLoadDialogs(const SaveLoadDialogs&) = delete;
  SaveLoadDialogs& operator=(const SaveLoadDialogs&) = delete;

  TFormLoad FormLoad;
  TFormSave FormSave;
};

#endif  // VELORA_APP_SAVELOADDIALOGS_H_
