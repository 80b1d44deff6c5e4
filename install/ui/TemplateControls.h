#pragma once

#include "install/ui/DialogUnits.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <string_view>

namespace install {

// Small helpers that lay out the setup dialogs' controls from their
// templates: positions and sizes in dialog units, the control id as the
// object name (so tests find a control by its id), texts as quoted.

// The templates' 8-point "MS Sans Serif" (its stand-in, TemplateFont),
// then the fixed size and the caption.
inline void SetUpTemplate(QDialog& window, int width, int height, const char* caption) {
  window.setFont(TemplateFont());
  window.setFixedSize(DialogSize(width, height));
  window.setWindowTitle(caption);
}

// A static text; `id` -1 for a text the code never changes. A text of
// more than one line wraps at its width; a fixed text is never cut: a
// one-line text is widened, a longer one made taller when the stand-in
// font needs more room.
inline QLabel* AddLabel(QDialog& window, int id, QRect area, const char* text = "",
                        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop) {
  auto* label = new QLabel(QString::fromUtf8(text), &window);
  if (id >= 0) label->setObjectName(QString::number(id));
  const bool multiLine = area.height() >= 2 * label->fontMetrics().height();
  label->setWordWrap(multiLine);
  if (id < 0 && !multiLine) area.setWidth(std::max(area.width(), label->fontMetrics().horizontalAdvance(label->text()) + 1));
  if (id < 0 && multiLine) area.setHeight(std::max(area.height(), label->heightForWidth(area.width())));
  label->setGeometry(area);
  label->setAlignment(alignment);
  return label;
}

// A push button. Like every button of a dialog it is the default one while
// it has the focus, so Enter presses the focused button; elsewhere Enter
// presses the dialog's default button.
inline QPushButton* AddButton(QDialog& window, int id, QRect area, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), &window);
  button->setObjectName(QString::number(id));
  button->setGeometry(area);
  button->setAutoDefault(true);
  return button;
}

// A text as a QString from the installer's UTF-8, with "\r\n" line ends
// shown as line breaks.
QString ToDisplay(std::string_view text);

// A control's text as the installer's UTF-8, cut to `maxCharacters`
// characters, as reading a control into a fixed buffer cuts it.
std::string FromControl(const QString& text, int maxCharacters);

}  // namespace install
