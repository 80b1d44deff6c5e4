#pragma once

#include <QPixmap>
#include <QWidget>

class PictureList;

// A picture on the window that can be clicked, like the cards and the game's
// buttons. It shows one picture of a PictureList and remembers which, so
// painting code and tests can read the index back. A disabled or hidden
// control takes no click (Qt delivers no mouse events to it), and a click is
// a left press and release inside the control. Outside its picture it is
// transparent. Decorations (the panels) show a plain pixmap instead.
class PictureControl : public QWidget {
  Q_OBJECT

 public:
  // `pictures` may be null for a decoration; it must outlive the control.
  PictureControl(const PictureList* pictures, QWidget* parent);

  // Shows picture `index` of the list and repaints.
  void SetPictureIndex(int index);

  // The index last shown, -1 when none was.
  int PictureIndex() const { return pictureIndex_; }

  // Shows `pixmap`, not from the list (PictureIndex becomes -1).
  void SetPixmap(const QPixmap& pixmap);

  // Acts like a mouse click: emits clicked() when the control is enabled
  // and not hidden. The keyboard uses it.
  void Click();

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const PictureList* pictures_;  // where SetPictureIndex looks; not owned
  QPixmap pixmap_;               // what is painted
  int pictureIndex_ = -1;        // index into pictures_, -1 for none
  bool pressed_ = false;         // a left press started inside the control
};
