/*
 * Collects the window parts the dialogs work on, in the order MainWindowView takes them, with a
 * callback to StopAtCreditLimit.
 */
#include "velora/app/MainWindowViewOf.h"

#include "velora/window/Velora1Pas.h"

MainWindowView MainWindowViewOf(TForm1& form) {
  return {form,
          form.SaveCreditToFile,
          form.PokerEngineIII,
          form.NoGameRunning,
          form.LoadedSaveIndex,
          *form.LabelInfo,
          *form.LabelBonusValue,
          [&form] { form.StopAtCreditLimit(); }};
}
