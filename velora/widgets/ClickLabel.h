#pragma once

#include <QLabel>

// A text on the window that works as a command, like the menu's "New" and
// "Quit": a left click emits clicked(), and every mouse press is reported
// with the buttons and keys held at that moment (the about label looks for
// a special combination).
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  ClickLabel(const QString& text, QWidget* parent);

 signals:
  void clicked();
  void mousePressed(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;  // a left press started on the label
};
