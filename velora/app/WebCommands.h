#pragma once

#include "velora/web/AboutPas.h"
#include "velora/web/HighScorePas.h"

class TForm1;

// Plugs the about box and the high-score dialog into the main window's menu:
// the program start creates the dialogs once and calls these.

// "About" opens the box; a press with Shift, Ctrl and the right button shows
// the hidden credits instead.
void ConnectAboutBox(TForm1& form, TFormAbout& about);

// "send" opens the dialog, "view" the service's list page.
void ConnectHighScoreDialog(TForm1& form, TFormHighScore& dialog);
