#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

// Helpers for every test of the game's windows and dialogs. Linking this unit
// into a test program gives it one QApplication (Qt's offscreen platform)
// for the whole run, made before the first test and gone after the last.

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

// Runs `act` on the next modal window once it is up, from inside its own
// event loop; after five seconds without one it passes null, so a missing
// window fails the test instead of hanging it.
void WhenModal(std::function<void(QWidget*)> act);
