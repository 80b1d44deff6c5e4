/*
 * Runs the dialog that stores the player's credit, less a fee, in a save record. SaveCommand is
 * the way in: it checks that a game runs and the credit suffices, reads the list of saves, picks a
 * mode, fills in the figures and blocks in exec(). The radio button handlers switch between
 * overwriting and adding a save, and ButtonSaveClick writes the record before it changes the game.
 * A position in CBoxFiles becomes a record index through entries_, so the two must hold the same
 * saves in the same order.
 */
#include "velora/saves/SavePas.h"

#include <algorithm>

#include "velora/saves/SaveDialogLook.h"

namespace {

const QString kNamePrompt = QStringLiteral("Enter your name here!");
// SaveCommand's refusal text spells this number out, so the two must change together.
constexpr std::uint32_t kLeastCreditToSave = 2000;
constexpr int kValueLeft = 112;  // where the credit figure starts

// The name field holds one line, but a paste can bring line breaks into it.
// A record is one line of the file, so each break becomes a blank.
QString OneLine(QString text) {
  // The pair goes first: "a\r\nb" becomes "a b", while replacing the single characters first would
  // leave two blanks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return text;
}

}  // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files use this one.
const QString CreditLimitMessage = QStringLiteral(
    "Congratulations!\n\nYou have reached the credit limit.\nYou can save your game for free.\n"
    "Send your progress to the highscore database and\nwe will add you to our Hall of Fame.\n"
    "Thank you for playing Vodiv ir Uzodod - Uriz Ize!");

void ShowCreditLimitMessage(QWidget* parent) { ShowInformation(parent, CreditLimitMessage); }

// Reads nothing from window_ yet: the list, mode and figures are filled in by SaveCommand at each
// opening.
TFormSave::TFormSave(MainWindowView window, QWidget* parent)
    : QDialog(parent), window_(std::move(window)) {
  setObjectName(QStringLiteral("FormSave"));
  ApplyDialogLook(*this, 337, 164);
  BuildControls();
}

// Each control gets the dialog as its Qt parent, which deletes it, so the raw pointers need no
// cleanup.
void TFormSave::BuildControls() {
  CBoxFiles = new QComboBox(this);
  CBoxFiles->setObjectName(QStringLiteral("CBoxFiles"));
  CBoxFiles->setEditable(false);
  CBoxFiles->setGeometry(4, 4, 241, 21);
  ApplyFieldLook(*CBoxFiles);

  RButton1 = new QRadioButton(QStringLiteral("Overwrite old save (the list above)"), this);
  RButton1->setObjectName(QStringLiteral("RButton1"));
  RButton1->setGeometry(4, 32, 241, 17);
  RButton2 = new QRadioButton(QStringLiteral("Save new game (the textfield below)"), this);
  RButton2->setObjectName(QStringLiteral("RButton2"));
  RButton2->setGeometry(4, 48, 241, 17);

  EditSaveName = new QLineEdit(this);
  EditSaveName->setObjectName(QStringLiteral("EditSaveName"));
  EditSaveName->setGeometry(4, 68, 241, 21);
  ApplyFieldLook(*EditSaveName);

  Bevel1 = new QFrame(this);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(4, 96, 329, 2);

  const QColor lime(0, 255, 0);
  LabelInfo1 = MakeLabel(*this, "LabelInfo1", QStringLiteral("NOTE! Save cost 10% of your credit value"), 4, 101, lime);
  LabelInfo2 = MakeLabel(*this, "LabelInfo2", QStringLiteral("(max 5000 credits)"), 70, 113, lime);
  LabelInfoCredit = MakeLabel(*this, "LabelInfoCredit", QStringLiteral("Credit:"), 4, 125);
  LabelCreditValue = MakeLabel(*this, "LabelCreditValue", QStringLiteral("0"), kValueLeft, 125);
  LabelInfoFee = MakeLabel(*this, "LabelInfoFee", QStringLiteral("Fee:"), 4, 137);
  LabelFeeValue = MakeLabel(*this, "LabelFeeValue", QStringLiteral("0"), kValueLeft, 137);
  LabelInfoRemaining = MakeLabel(*this, "LabelInfoRemaining", QStringLiteral("Remaining credit:"), 4, 149);
  LabelRemainingValue = MakeLabel(*this, "LabelRemainingValue", QStringLiteral("0"), kValueLeft, 149);

  ButtonSave = new QPushButton(QStringLiteral("&Save"), this);
  ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
  ButtonSave->setGeometry(249, 106, 84, 25);
  ButtonCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
  ButtonCancel->setGeometry(249, 135, 84, 25);
  // Enter saves wherever the focus is; Esc cancels (QDialog's own key).
  ButtonCancel->setAutoDefault(false);
  ButtonSave->setAutoDefault(false);
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one takes over
  // Enter. SaveCommand puts the focus on Cancel, so without these settings Enter would cancel.
  ButtonSave->setDefault(true);

  setTabOrder(ButtonCancel, ButtonSave);
  setTabOrder(ButtonSave, CBoxFiles);
  setTabOrder(CBoxFiles, RButton1);
  setTabOrder(RButton1, RButton2);
  setTabOrder(RButton2, EditSaveName);

  // clicked fires for the user's clicks but not for setChecked, so code that checks a button must
  // call its handler too.
  connect(RButton1, &QRadioButton::clicked, this, &TFormSave::RButton1Click);
  connect(RButton2, &QRadioButton::clicked, this, &TFormSave::RButton2Click);
  connect(ButtonSave, &QPushButton::clicked, this, &TFormSave::ButtonSaveClick);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TFormSave::StripRecordMarkers(std::string_view name) {
  std::string stripped(name);
  std::erase_if(stripped, [](char c) { return c == '#' || c == '$'; });
  return stripped;
}

// Record indexes and list positions are separate numbers: if the third entry has index 7,
// PositionOfRecord(7) gives 2.
int TFormSave::PositionOfRecord(int index) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(),
                                  [index](const SaveListEntry& entry) { return entry.index == index; });
  return found == entries_.end() ? -1 : static_cast<int>(found - entries_.begin());
}

void TFormSave::SaveCommand() {
  if (window_.noGameRunning) return;
  if (window_.pokerEngine.Credits()->Credits() < kLeastCreditToSave) {
    ShowInformation(&window_.frame,
                    QStringLiteral("You must have at least 2000 credits to be able to save your game."));
    return;
  }
  const SaveResult<std::vector<SaveListEntry>> list = window_.saveCreditToFile.GetSaveList();
  if (!list.ok()) {
    ShowError(&window_.frame, list.error());
    return;
  }
  // ButtonSaveClick looks the chosen record up here, so this copy is taken before the box is
  // filled from it.
  entries_ = list.value();

  move(window_.frame.frameGeometry().topLeft() + QPoint(167, 101));
  CBoxFiles->clear();
  for (const SaveListEntry& entry : entries_) CBoxFiles->addItem(FromSaveText(entry.text));

  const int current = PositionOfRecord(window_.loadedSaveIndex);
  if (current < 0) {
    // Set outright because RButton2Click fills only an empty field, and a name from an earlier
    // opening may still be there.
    EditSaveName->setText(kNamePrompt);
    RButton2->setChecked(true);
    RButton2Click();
  } else {
    CBoxFiles->setCurrentIndex(current);
    RButton1->setChecked(true);
    RButton1Click();
  }
  UpdateSaveFigures();
  ButtonCancel->setFocus();
  exec();
}

void TFormSave::RButton1Click() {
  if (CBoxFiles->count() == 0) {
    // Checking one radio button unchecks its sibling, so the mode read by ButtonSaveClick follows
    // the fallback.
    RButton2->setChecked(true);
    RButton2Click();
    return;
  }
  CBoxFiles->setEnabled(true);
  const int current = PositionOfRecord(window_.loadedSaveIndex);
  CBoxFiles->setCurrentIndex(current < 0 ? 0 : current);
  // Emptying the field drops a typed name and makes RButton2Click show the prompt again on the way
  // back.
  EditSaveName->clear();
  EditSaveName->setEnabled(false);
}

void TFormSave::RButton2Click() {
  EditSaveName->setEnabled(true);
  if (EditSaveName->text().isEmpty()) EditSaveName->setText(kNamePrompt);
  CBoxFiles->setCurrentIndex(-1);
  CBoxFiles->setEnabled(false);
}

void TFormSave::UpdateSaveFigures() {
  const std::uint32_t credit = window_.pokerEngine.Credits()->Credits();
  const std::uint32_t fee = SaveFee(credit);
  LabelCreditValue->setText(QString::number(credit));
  LabelFeeValue->setText(QString::number(fee));
  // The fee is at most a tenth of the credit, so the unsigned subtraction cannot wrap. Below the
  // credit limit, 2345 credits give a fee of 234 and leave 2111.
  LabelRemainingValue->setText(QString::number(credit - fee));
  // The figures line up on their right edges under the credit.
  for (QLabel* value : {LabelCreditValue, LabelFeeValue, LabelRemainingValue}) value->adjustSize();
  // The widths are valid only after adjustSize. With a credit label 30 wide the shared edge is 112
  // + 30 = 142, and a fee label 18 wide moves to 124.
  const int right = kValueLeft + LabelCreditValue->width();
  LabelCreditValue->move(kValueLeft, LabelCreditValue->y());
  LabelFeeValue->move(right - LabelFeeValue->width(), LabelFeeValue->y());
  LabelRemainingValue->move(right - LabelRemainingValue->width(), LabelRemainingValue->y());
  RButton1->setEnabled(window_.saveCreditToFile.SaveFileExists());
}

void TFormSave::ButtonSaveClick() {
  TPokerEngineCredits& credits = *window_.pokerEngine.Credits();
  // The amounts are worked out afresh from the engine, not read back from the labels.
  const std::uint32_t credit = credits.Credits();
  const std::uint32_t remaining = credit - SaveFee(credit);

  SaveResult<int> written = -1;
  if (RButton1->isChecked()) {
    const int position = CBoxFiles->currentIndex();
    // With no save selected the position is -1; the dialog then stays open and nothing is written.
    if (position < 0 || position >= static_cast<int>(entries_.size())) return;
    const int index = entries_[static_cast<std::size_t>(position)].index;
    // Overwriting keeps the stored name, whatever the name field shows.
    const SaveResult<std::string> name = window_.saveCreditToFile.GetSaveName(index);
    if (!name.ok()) {
      ShowError(this, name.error());
      return;
    }
    written = window_.saveCreditToFile.WriteSave(remaining, name.value(), index);
  } else {
    // Markers are stripped last, from the converted text, so no '#' or '$' reaches WriteSave in
    // the name. The index -1 asks for a new record.
    const std::string name = StripRecordMarkers(ToSaveText(OneLine(EditSaveName->text())));
    written = window_.saveCreditToFile.WriteSave(remaining, name, -1);
  }
  if (!written.ok()) {
    ShowError(this, written.error());
    return;
  }
  // From here on the written record is the current game's save, so the next SaveCommand looks for
  // it in the list and preselects it.
  window_.loadedSaveIndex = written.value();
  credits.ChangeCredits(remaining);
  accept();
}
