/*
 * Gives both dialogs a view of the window and answers its load, save and credit-limit signals; Qt
 * drops the connections when either side is destroyed.
 */
#include "velora/app/SaveLoadDialogs.h"

#include "velora/app/MainWindowViewOf.h"
#include "velora/window/Velora1Pas.h"

SaveLoadDialogs::SaveLoadDialogs(TForm1& form)
    : FormLoad(MainWindowViewOf(form), &form), FormSave(MainWindowViewOf(form), &form) {
  QObject::connect(&form, &TForm1::loadCommand, &FormLoad, &TFormLoad::LoadCommand);
  QObject::connect(&form, &TForm1::saveCommand, &FormSave, &TFormSave::SaveCommand);
  QObject::connect(&form, &TForm1::creditLimitMessageDue, &form, [&form] { ShowCreditLimitMessage(&form); });
}
