/*
 * Turns a message into a modal Qt box and the pressed button into the installer's own answer,
 * unless a sink is set to answer instead. The sink is a single value for the whole process and has
 * no lock, which is why setting it and showing messages belong on one thread.
 */
#include "install/shell/MessageBox.h"

#include <QMessageBox>
#include <QString>

#include <utility>

namespace install {
namespace {

// A local static is built on first use, so the sink exists even when a static initializer
// elsewhere sets it.
MessageSink& Sink() {
  static MessageSink sink;
  return sink;
}

}  // namespace

void SetMessageSink(MessageSink sink) { Sink() = std::move(sink); }

std::string DisplayText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops '\r' only directly before '\n': "a\r\nb" becomes "a\nb", while a lone or final '\r'
    // stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  return shown;
}

MessageAnswer ShowMessage(QWidget* owner, std::string_view text, std::string_view caption,
                          MessageIcon icon, MessageButtons buttons) {
  // The sink gets the text unconverted, "\r\n" included.
  if (Sink()) return Sink()(text, caption, icon, buttons);
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(std::string(caption)));
  // Without this Qt may take a text with tags for rich text and not show it as written.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(DisplayText(text)));
  switch (icon) {
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case MessageButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case MessageButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      break;
    case MessageButtons::RetryCancel:
      box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Retry);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // With no clicked button, NoButton reaches the default case and the switch below answers by
  // button set.
  switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Retry: return MessageAnswer::Retry;
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Ok: return MessageAnswer::Ok;
    default: break;
  }
  switch (buttons) {
    case MessageButtons::Ok: return MessageAnswer::Ok;
    case MessageButtons::YesNo: return MessageAnswer::No;
    case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
  }
  return MessageAnswer::Cancel;
}

}  // namespace install
