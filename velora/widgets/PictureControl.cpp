#include "velora/widgets/PictureControl.h"

#include <QMouseEvent>
#include <QPainter>

#include "velora/resources/PictureList.h"

PictureControl::PictureControl(const PictureList* pictures, QWidget* parent)
    : QWidget(parent), pictures_(pictures) {
  setAttribute(Qt::WA_NoSystemBackground);
  if (pictures_ != nullptr) resize(pictures_->Size());
}

void PictureControl::SetPictureIndex(int index) {
  pictureIndex_ = index;
  pixmap_ = pictures_ != nullptr ? pictures_->Picture(index) : QPixmap();
  update();
}

void PictureControl::SetPixmap(const QPixmap& pixmap) {
  pictureIndex_ = -1;
  pixmap_ = pixmap;
  update();
}

void PictureControl::Click() {
  if (isEnabled() && !isHidden()) emit clicked();
}

void PictureControl::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, pixmap_);
}

void PictureControl::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
  event->accept();
}

void PictureControl::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  event->accept();
  if (click) Click();
}
