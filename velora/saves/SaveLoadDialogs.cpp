/*
 * Lets both dialogs work directly on the main form's state and runs them from its signals.
 */
#include "velora/saves/SaveLoadDialogs.h"

SaveLoadWindow SaveLoadView(TForm1& form) {
  return {form,
          form.SaveCreditToFile,
          form.PokerEngineIII,
          form.NoGameRunning,
          form.LoadedSaveIndex,
          *form.LabelBonusValue,
          [&form] { form.StopAtCreditLimit(); }};
}

SaveLoadDialogs::SaveLoadDialogs(TForm1& form)
    : FormLoad(SaveLoadView(form), &form), FormSave(SaveLoadView(form), &form) {
  QObject::connect(&form, &TForm1::loadCommand, &FormLoad, &TFormLoad::LoadCommand);
  QObject::connect(&form, &TForm1::saveCommand, &FormSave, &TFormSave::SaveCommand);
  // Naming the form as context ends the connection when the form is destroyed, so the captured
  // reference cannot dangle.
  QObject::connect(&form, &TForm1::creditLimitMessageDue, &form, [&form] { ShowCreditLimitMessage(&form); });
}
