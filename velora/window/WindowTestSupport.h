#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

// Helpers for the window tests, which run on Qt's offscreen platform with
// one QApplication for the whole test program (see WindowTestSupport.cpp).

// Answers the next modal message box with `button` and remembers its text.
// Polls the event loop, so it also works from inside the box's own loop.
class MessageBoxAnswer {
 public:
  explicit MessageBoxAnswer(QMessageBox::StandardButton button);

  MessageBoxAnswer(const MessageBoxAnswer&) = delete;
  MessageBoxAnswer& operator=(const MessageBoxAnswer&) = delete;

  bool Answered() const { return answered_; }
  const QString& Text() const { return text_; }

 private:
  QTimer poll_;              // looks for the box every few milliseconds
  QString text_;             // the question that was asked
  bool answered_ = false;    // a box appeared and was answered
};
