#pragma once

#include "install/ui/DialogBase.h"

#include <string>
#include <string_view>

class QPlainTextEdit;

namespace install {

// The terms of use ("License Agreement", template 121), shown before a
// first install with no owner. Run() returns 0 when the user agrees ("I
// agree") and 1 otherwise ("I disagree", Escape, the close box).
class TermsDialog : public DialogBase {
 public:
  explicit TermsDialog(QWidget* owner = nullptr);
  ~TermsDialog() override;

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnCancel() override;

 private:
  QPlainTextEdit* terms_ = nullptr;  // control 1035, owned by the window
};

// The terms text: string-table entries 8 to 17 in order, each cut to 1023
// characters, formatted with `brand` for every "%s" and cut to 1023 again,
// all of it cut to 10 239 characters.
std::string TermsText(std::string_view brand);

}  // namespace install
