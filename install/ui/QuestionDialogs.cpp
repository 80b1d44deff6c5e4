/*
 * Asks in a modal dialog whether to go on, resume later or cancel the installation. Each entry
 * function builds a QuestionDialog on the stack, adds its texts and buttons, and returns from exec
 * the code that was passed to done. A button's id decides its effect: some end the dialog at once,
 * while Cancel Install goes through a confirmation that may leave it open.
 */
#include "install/ui/QuestionDialogs.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "install/ui/DialogUnits.h"

namespace install {
namespace {

constexpr char kQuestion[] =
    "Would you like to save any downloaded files and resume installing later, or delete any "
    "downloaded files and cancel?";

// A question dialog: a caption bar without a close box, fixed size, and
// Cancel Install (also Escape) confirmed before it ends the dialog.
class QuestionDialog : public QDialog {
 public:
  QuestionDialog(QWidget* owner, const char* caption) : QDialog(owner) {
    // CustomizeWindowHint turns off Qt's default title-bar hints, so only those named here apply.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(caption);
    setFixedSize(DialogSize(215, 61));
    setFont(TemplateFont());
  }

  // The label is a child of the dialog and is deleted with it; the pointer is returned so that a
  // caller can name it.
  QLabel* AddText(const QString& text, QRect area, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
    auto* label = new QLabel(text, this);
    label->setGeometry(area);
    label->setWordWrap(true);
    label->setAlignment(alignment);
    return label;
  }

  // Id 2 asks for confirmation, 1064 answers kContinue, and any other id answers kResumeLater, so
  // a button with a new meaning needs its own case here.
  QPushButton* AddButton(int id, const char* text, int x, bool isDefault) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QString::number(id));
    button->setGeometry(DialogRect(x, 40, 55, 14));
    // Enter presses the focused button, the default one when none has it.
    button->setAutoDefault(true);
    button->setDefault(isDefault);
    if (id == 2) {
      connect(button, &QPushButton::clicked, this, [this] { ConfirmCancel(); });
    } else {
      const int answer = id == 1064 ? answers::kContinue : answers::kResumeLater;
      // The answer is captured by value because the click comes after AddButton has returned.
      connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
    }
    return button;
  }

  // Escape is the Cancel Install button.
  void reject() override { ConfirmCancel(); }

 private:
  void ConfirmCancel() {
    const auto answer = QMessageBox::question(this, "Cancel Install?", "Are you sure you want to cancel installing?",
                                              QMessageBox::Yes | QMessageBox::No);
    // Ends through done, since reject would come back here and ask again. Any reply but Yes leaves
    // the question open.
    if (answer == QMessageBox::Yes) done(answers::kCancelInstall);
  }
};

}  // namespace

int CancelInstallDialog(QWidget* owner, const std::string& text) {
  QuestionDialog dialog(owner, "Cancel Install?");
  dialog.AddText(kQuestion, DialogRect(16, 7, 183, 17));
  dialog.AddText(QString::fromStdString(text), DialogRect(7, 25, 201, 8), Qt::AlignHCenter | Qt::AlignTop)
      ->setObjectName("1065");
  // The default button also takes the focus, so Enter pressed right away continues the install.
  dialog.AddButton(1064, "Continue Install", 13, true)->setFocus();
  dialog.AddButton(1063, "Resume Later", 80, false);
  dialog.AddButton(2, "Cancel Install", 147, false);
  return dialog.exec();
}

// There is no Continue Install button here, so the buttons give only kResumeLater or
// kCancelInstall.
int InstallErrorDialog(QWidget* owner) {
  QuestionDialog dialog(owner, "Install Error");
  dialog.AddText("You have experienced a non-recoverable error while installing.", DialogRect(10, 7, 195, 9));
  dialog.AddText(kQuestion, DialogRect(16, 17, 183, 18));
  dialog.AddButton(1063, "Resume Later", 44, true)->setFocus();
  dialog.AddButton(2, "Cancel Install", 115, false);
  return dialog.exec();
}

}  // namespace install
