/*
 * Converts text between the installer's UTF-8 strings and Qt's; the cut counts QString units, not
 * bytes.
 */
#include "install/ui/TemplateControls.h"

#include "install/shell/MessageBox.h"

namespace install {

QString ToDisplay(std::string_view text) { return QString::fromStdString(DisplayText(text)); }

std::string FromControl(const QString& text, int maxCharacters) {
  return text.left(maxCharacters).toStdString();
}

}  // namespace install
