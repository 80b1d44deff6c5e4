#ifndef VELORA_SAVES_SAVEPAS_H_
#define VELORA_SAVES_SAVEPAS_H_

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string>
#include <string_view>
#include <vector>

#include "velora/saves/SaveCreditToFile.h"
#include "velora/saves/MainWindowView.h"
#include "velora/engine/CreditLimit.h"

// What saving costs: a tenth of the credit, remainder dropped, at most 5000;
// nothing once the credit limit is reached.
constexpr std::uint32_t SaveFee(std::uint32_t credit) {
  if (credit >= CreditLimit) return 0;
  const std::uint32_t tenth = credit / 10;
  return tenth < 5000 ? tenth : 5000;
}

// The save dialog: puts the player's credit, less the save fee, into a new
// named save or over an existing one, and takes the fee from the credits.
// Created once at program start and reused for every "Save" command.
//
// Two modes: overwrite (RButton1) writes over the save chosen in CBoxFiles
// and keeps its stored name; new save (RButton2) appends a save named by
// EditSaveName. Every control carries its name as its Qt object name.
class TFormSave : public QDialog {
  Q_OBJECT

 public:
  explicit TFormSave(MainWindowView window, QWidget* parent = nullptr);

  TFormSave(const TFormSave&) = delete;
  TFormSave& operator=(const TFormSave&) = delete;

  // The main window's "Save" command. Does nothing while no game runs; below
  // 2000 credits it only says so. Otherwise it lists the saves, opens in
  // overwrite mode on the save of the current game when it is listed (in
  // new-save mode when not) and runs the dialog modally. A save file that
  // cannot be read is reported and the dialog stays closed.
  void SaveCommand();

  // Shows credit, fee and what remains, right-aligned under each other, and
  // offers overwriting only when the save file exists.
  void UpdateSaveFigures();

  // The name without the '#' and '$' that delimit a record's fields.
  static std::string StripRecordMarkers(std::string_view name);

  // --- Controls, children of the dialog ---
  QComboBox* CBoxFiles = nullptr;       // the listed saves, no typing
  QRadioButton* RButton1 = nullptr;     // overwrite mode
  QRadioButton* RButton2 = nullptr;     // new-save mode
  QLineEdit* EditSaveName = nullptr;    // name of a new save
  QFrame* Bevel1 = nullptr;
  QLabel* LabelInfo1 = nullptr;
  QLabel* LabelInfo2 = nullptr;
  QLabel* LabelInfoCredit = nullptr;
  QLabel* LabelCreditValue = nullptr;
  QLabel* LabelInfoFee = nullptr;
  QLabel* LabelFeeValue = nullptr;
  QLabel* LabelInfoRemaining = nullptr;
  QLabel* LabelRemainingValue = nullptr;
  QPushButton* ButtonSave = nullptr;    // Enter
  QPushButton* ButtonCancel = nullptr;  // Esc

 public slots:
  // Overwrite mode; falls back to new-save mode when nothing is listed.
  void RButton1Click();
  // New-save mode: the name field takes the name, the list is put aside.
  void RButton2Click();
  // Writes the save, takes the fee and closes. A file error is reported and
  // changes nothing: the dialog stays open and the credits stay.
  void ButtonSaveClick();

 private:
  void BuildControls();
  // The CBoxFiles position of the entry of record `index`, -1 when unlisted.
  int PositionOfRecord(int index) const;

  MainWindowView window_;              // the main window's state and engine
  std::vector<SaveListEntry> entries_;  // what CBoxFiles lists, in its order
};

// The message shown once play has stopped at the credit limit (the main
// window's TimerStopGame ticks once, a quarter second after the stop).
extern const QString CreditLimitMessage;
void ShowCreditLimitMessage(QWidget* parent);

#endif  // VELORA_SAVES_SAVEPAS_H_
