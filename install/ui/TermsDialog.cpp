/*
 * Joins a run of string-table entries into one text and shows it read-only above two buttons.
 * CreateControls sets terms_, and OnInitDialog writes through that pointer, so the controls must
 * exist first. Both buttons and OnCancel leave through End, with 0 for agreement alone.
 */
#include "install/ui/TermsDialog.h"

#include "install/state/InstallerState.h"
#include "install/resources/StringTable.h"
#include "install/ui/TemplateControls.h"

#include <QPlainTextEdit>

namespace install {

namespace {
constexpr std::size_t kEntryLength = 1023;
constexpr std::size_t kTermsLength = 10239;
}  // namespace

std::string TermsText(std::string_view brand) {
  std::string text;
  for (int entry = strings::kTermsFirst; entry <= strings::kTermsLast; ++entry) {
    // An absent entry counts as empty text. This cut bounds the format, the next one the result
    // after the brand has lengthened it.
    const std::string_view format = LoadString(entry).value_or("").substr(0, kEntryLength);
    text += FormatWithBrand(format, brand, kEntryLength);
  }
  // Ten entries of at most 1023 bytes make 10,230, so the limit bites only with a longer range.
  if (text.size() > kTermsLength) text.resize(kTermsLength);
  return text;
}

TermsDialog::TermsDialog(QWidget* owner) : DialogBase(owner) {}

TermsDialog::~TermsDialog() = default;

bool TermsDialog::CreateControls(QDialog& window) {
  SetUpTemplate(window, 205, 160, "License Agreement");
  terms_ = new QPlainTextEdit(&window);
  terms_->setObjectName("1035");
  terms_->setGeometry(DialogRect(6, 6, 193, 127));
  terms_->setReadOnly(true);
  terms_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPushButton* agree = AddButton(window, 1, DialogRect(44, 139, 50, 14), "I agree");
  QPushButton* disagree = AddButton(window, 2, DialogRect(110, 139, 50, 14), "I disagree");
  agree->setDefault(true);
  QObject::connect(agree, &QPushButton::clicked, &window, [this] { End(0); });
  QObject::connect(disagree, &QPushButton::clicked, &window, [this] { End(1); });
  return true;
}

void TermsDialog::OnInitDialog() {
  terms_->setPlainText(ToDisplay(TermsText(Installer().brandName)));
  SetIcons();
  PrefixCaption();
}

void TermsDialog::OnCancel() { End(1); }

}  // namespace install
