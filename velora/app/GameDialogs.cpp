/*
 * Creates the dialogs on the main window and connects the about and high-score commands;
 * SaveLoadDialogs connects the save and load ones itself.
 */
#include "velora/app/GameDialogs.h"

#include "velora/app/MainWindowViewOf.h"
#include "velora/app/WebCommands.h"
#include "velora/engine/EngineClock.h"
#include "velora/window/Velora1Pas.h"

GameDialogs::GameDialogs(TForm1& form)
    : FormAbout(&form), SaveLoad(form), FormHighScore(MainWindowViewOf(form), EngineClock::System(), &form) {
  ConnectAboutBox(form, FormAbout);
  ConnectHighScoreDialog(form, FormHighScore);
}
