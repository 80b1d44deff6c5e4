#include "velora/resources/PanelArt.h"

#include <QLinearGradient>
#include <QPainter>

QPixmap MakePanelPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRectF body(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  const qreal radius = qMin<qreal>(10.0, size.height() / 3.0);
  QLinearGradient teal(body.topLeft(), body.bottomLeft());
  teal.setColorAt(0, QColor(0, 150, 146));
  teal.setColorAt(1, QColor(0, 112, 112));
  painter.setPen(QPen(QColor(0, 70, 64), 1.0));
  painter.setBrush(teal);
  painter.drawRoundedRect(body, radius, radius);

  // A thin light inner rim gives the panel a bevelled edge.
  painter.setPen(QPen(QColor(140, 220, 210, 110), 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
  return pixmap;
}
