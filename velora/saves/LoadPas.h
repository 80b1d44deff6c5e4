#ifndef VELORA_SAVES_LOADPAS_H_
#define VELORA_SAVES_LOADPAS_H_

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "velora/saves/SaveCreditToFile.h"
#include "velora/saves/MainWindowView.h"

// The load dialog: starts a new game with the credit of a chosen save. The
// save stays in the file and becomes the current game's save, so the next
// "Save" offers to overwrite it. Created once at program start and reused.
// Every control carries its name as its Qt object name.
class TFormLoad : public QDialog {
  Q_OBJECT

 public:
  explicit TFormLoad(MainWindowView window, QWidget* parent = nullptr);

  TFormLoad(const TFormLoad&) = delete;
  TFormLoad& operator=(const TFormLoad&) = delete;

  // The main window's "Load" command, available at any time: lists the
  // saves with none selected and runs the dialog modally. A save file that
  // cannot be read is reported and the dialog stays closed.
  void LoadCommand();

  // --- Controls, children of the dialog ---
  QListWidget* ListBoxLoad = nullptr;   // the listed saves
  QLabel* LabelSave1 = nullptr;
  QLabel* LabelSave2 = nullptr;
  QLabel* LabelSave3 = nullptr;
  QPushButton* ButtonLoad = nullptr;    // Enter; enabled once a save is selected
  QPushButton* ButtonCancel = nullptr;  // Esc

 public slots:
  // A save was selected: loading becomes possible.
  void ListBoxLoadClick();
  // Starts a new game with the selected save's credit and closes. A file
  // error is reported and changes nothing.
  void ButtonLoadClick();

 private:
  void BuildControls();

  MainWindowView window_;              // the main window's state and engine
  std::vector<SaveListEntry> entries_;  // what ListBoxLoad lists, in its order
};

#endif  // VELORA_SAVES_LOADPAS_H_
