/*
 * Joins the main window's signals to the about box and the high-score dialog; calling either
 * function twice for the same pair would make each command run twice.
 */
#include "velora/app/WebCommands.h"

#include "velora/window/Velora1Pas.h"

void ConnectAboutBox(TForm1& form, TFormAbout& about) {
  // The about box is the context object, so Qt drops the connection once either object is
  // destroyed and the captured references are not used afterwards.
  QObject::connect(&form, &TForm1::aboutCommand, &about, [&form, &about] { about.ShowFor(form); });
  QObject::connect(&form, &TForm1::aboutMouseDown, &about,
                   [&form](Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
                     if (IsCreditsGesture(buttons, modifiers)) ShowCredits(&form);
                   });
}

void ConnectHighScoreDialog(TForm1& form, TFormHighScore& dialog) {
  QObject::connect(&form, &TForm1::highScoreSendCommand, &dialog, &TFormHighScore::LabelHighSendClick);
  QObject::connect(&form, &TForm1::highScoreViewCommand, &dialog, &TFormHighScore::LabelHighViewClick);
}
