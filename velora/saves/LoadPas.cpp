/*
 * Lets the player pick a stored credit and restarts the engine with it. LoadCommand reads the list
 * anew for each opening and keeps it in entries_, through which ButtonLoadClick turns the selected
 * row into a record index. The credit itself is then read from the file again, and the game is
 * changed only once that read has succeeded. The main window sees the result through the
 * references in window_.
 */
#include "velora/saves/LoadPas.h"

#include "velora/saves/SaveDialogLook.h"
#include "velora/engine/CreditLimit.h"

namespace {

// A new game after a loaded one starts with the usual credits again.
constexpr std::uint32_t kUsualStartCredits = 100;

}  // namespace

TFormLoad::TFormLoad(MainWindowView window, QWidget* parent)
    : QDialog(parent), window_(std::move(window)) {
  setObjectName(QStringLiteral("FormLoad"));
  ApplyDialogLook(*this, 337, 150);
  BuildControls();
}

void TFormLoad::BuildControls() {
  ListBoxLoad = new QListWidget(this);
  ListBoxLoad->setObjectName(QStringLiteral("ListBoxLoad"));
  ListBoxLoad->setGeometry(4, 4, 241, 142);
  ListBoxLoad->setSelectionMode(QAbstractItemView::SingleSelection);
  ApplyFieldLook(*ListBoxLoad);

  LabelSave1 = MakeLabel(*this, "LabelSave1", QStringLiteral("Please select"), 254, 4);
  LabelSave2 = MakeLabel(*this, "LabelSave2", QStringLiteral("the file you"), 259, 16);
  LabelSave3 = MakeLabel(*this, "LabelSave3", QStringLiteral("want to load."), 254, 28);

  ButtonLoad = new QPushButton(QStringLiteral("&Load"), this);
  ButtonLoad->setObjectName(QStringLiteral("ButtonLoad"));
  ButtonLoad->setGeometry(249, 92, 84, 25);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonCancel->setGeometry(249, 121, 84, 25);
  // Enter loads wherever the focus is (once a save is selected); Esc cancels.
  ButtonCancel->setAutoDefault(false);
  ButtonLoad->setAutoDefault(false);
  ButtonLoad->setDefault(true);

  setTabOrder(ButtonCancel, ListBoxLoad);
  setTabOrder(ListBoxLoad, ButtonLoad);

  connect(ListBoxLoad, &QListWidget::itemSelectionChanged, this, &TFormLoad::ListBoxLoadClick);
  connect(ButtonLoad, &QPushButton::clicked, this, &TFormLoad::ButtonLoadClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormLoad::LoadCommand() {
  const SaveResult<std::vector<SaveListEntry>> list = window_.saveCreditToFile.GetSaveList();
  if (!list.ok()) {
    ShowError(&window_.frame, list.error());
    return;
  }
  // Rows are added in the order of entries_ and must stay so, because ButtonLoadClick uses the row
  // number as a position in it.
  entries_ = list.value();

  move(window_.frame.frameGeometry().topLeft() + QPoint(167, 108));
  ListBoxLoad->clear();
  for (const SaveListEntry& entry : entries_) ListBoxLoad->addItem(FromSaveText(entry.text));
  ListBoxLoad->setCurrentRow(-1);
  ListBoxLoad->clearSelection();
  // ListBoxLoadClick only ever enables the button, so each opening has to start by disabling it.
  ButtonLoad->setEnabled(false);
  ButtonCancel->setFocus();
  exec();
}

void TFormLoad::ListBoxLoadClick() {
  if (!ListBoxLoad->selectedItems().isEmpty()) ButtonLoad->setEnabled(true);
}

void TFormLoad::ButtonLoadClick() {
  const QList<QListWidgetItem*> selected = ListBoxLoad->selectedItems();
  if (selected.isEmpty()) return;
  const int position = ListBoxLoad->row(selected.front());
  if (position < 0 || position >= static_cast<int>(entries_.size())) return;
  // Row and record index differ once the list has left a record out: if record 1 of 0, 1 and 2
  // does not validate, row 1 stands for index 2.
  const int index = entries_[static_cast<std::size_t>(position)].index;
  const SaveResult<std::uint32_t> credit = window_.saveCreditToFile.GetSaveCredit(index);
  if (!credit.ok()) {
    ShowError(this, credit.error());
    return;
  }

  TPokerEngineCredits& credits = *window_.pokerEngine.Credits();
  // The order matters: the loaded credit must be in place while NewGame runs, and the usual 100
  // may return only afterwards, ready for the game after this one.
  credits.SetStartCredits(credit.value());
  window_.labelBonusValue.setText(QStringLiteral("0/0"));
  window_.pokerEngine.NewGame();
  credits.SetStartCredits(kUsualStartCredits);
  window_.noGameRunning = false;
  window_.loadedSaveIndex = index;
  // Checked after NewGame, on the credits the engine then holds; a total exactly at the limit
  // plays on.
  if (credits.Credits() > CreditLimit) window_.stopAtCreditLimit();

  ButtonLoad->setEnabled(false);
  accept();
}
