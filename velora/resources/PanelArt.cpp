/*
 * Paints the teal panels of the window, plain or with a title. MakeTitlePanelPicture starts from
 * the finished pixmap of MakePanelPicture and adds the wordmark, a rule with the four suits and a
 * line of text, all at fixed heights from the top, while horizontal positions follow the panel's
 * width. The suit outlines and their order come from CardArt.
 */
#include "velora/resources/PanelArt.h"

#include <QLinearGradient>
#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include "velora/resources/CardArt.h"

QPixmap MakePanelPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);

  const QRectF body(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  // Low panels get smaller corners so that the curves do not take up the whole side: a height of
  // 18 gives radius 6, and from 30 upwards it stays at 10.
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
  // The radius shrinks by the same 1.5 as the rectangle, which keeps the rim parallel to the outer
  // edge round the corners.
  painter.drawRoundedRect(body.adjusted(1.5, 1.5, -1.5, -1.5), radius - 1.5, radius - 1.5);
  return pixmap;
}

QPixmap MakeTitlePanelPicture(QSize size, qreal devicePixelRatio) {
  QPixmap pixmap = MakePanelPicture(size, devicePixelRatio);
  QPainter painter(&pixmap);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  const qreal middle = size.width() / 2.0;

  // The name as a golden outline-filled wordmark with a soft shadow.
  QFont serif(QStringLiteral("DejaVu Serif"));
  serif.setPixelSize(30);
  serif.setBold(true);
  serif.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  QPainterPath name;
  name.addText(0, 0, serif, QStringLiteral("VELORA"));
  const QRectF box = name.boundingRect();
  // The text was laid out at the origin; its measured box now puts it centred across the panel
  // with its lowest edge at y 38, where the gold gradient also ends.
  name.translate(middle - box.center().x(), 38 - box.bottom());
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 50, 46, 150));
  painter.drawPath(name.translated(1.5, 1.5));
  QLinearGradient gold(0, 8, 0, 38);
  gold.setColorAt(0, QColor(255, 240, 170));
  gold.setColorAt(1, QColor(214, 160, 40));
  painter.setBrush(gold);
  painter.setPen(QPen(QColor(110, 70, 0), 0.8));
  painter.drawPath(name);

  // A thin rule with the four suits in the middle, then the kind of game.
  painter.setPen(QPen(QColor(170, 230, 220, 160), 1.0));
  // The two halves of the rule leave a gap of 68 for the suits. On a panel 233 wide, each half is
  // 58.5 long.
  painter.drawLine(QPointF(24, 49.5), QPointF(middle - 34, 49.5));
  painter.drawLine(QPointF(middle + 34, 49.5), QPointF(size.width() - 24.0, 49.5));
  for (int i = 0; i < 4; ++i) {
    const char suit = kDeckSuits[i];
    painter.save();
    // Steps of 15 from -22.5 place the centres at -22.5, -7.5, 7.5 and 22.5, evenly about the
    // middle.
    painter.translate(middle - 22.5 + i * 15, 49.5);
    painter.scale(10, 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(suit == 'H' || suit == 'D' ? QColor(236, 70, 70) : QColor(20, 30, 30));
    painter.drawPath(SuitPath(suit));
    painter.restore();
  }
  QFont sans(QStringLiteral("DejaVu Sans"));
  sans.setPixelSize(10);
  sans.setBold(true);
  sans.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  painter.setFont(sans);
  painter.setPen(QColor(200, 245, 236));
  painter.drawText(QRectF(0, 56, size.width(), 14), Qt::AlignCenter, QStringLiteral("JACKS OR BETTER"));
  return pixmap;
}
