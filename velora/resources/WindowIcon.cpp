/*
 * Paints one vector design afresh for each icon size, so that no pixmap is scaled from another.
 * MakeIconPixmap maps a 64 by 64 design box onto the wanted side and lays down the tile,
 * PaintFannedCard adds one card at a time on top, and MakeWindowIcon collects the results.
 */
#include "velora/resources/WindowIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include "velora/resources/CardArt.h"

namespace {

// One card of the fan in a 64 x 64 design box, turned by `angle` degrees.
void PaintFannedCard(QPainter& painter, qreal angle, char suit, const QColor& colour) {
  painter.save();
  painter.translate(32, 58);
  painter.rotate(angle);
  // The rectangle ends 8 units above the pivot at (32, 58), so turning swings the card's top
  // sideways while its foot hardly moves.
  const QRectF card(-14, -48, 28, 40);
  painter.setPen(QPen(QColor(90, 90, 84), 1.2));
  painter.setBrush(QColor(253, 253, 248));
  painter.drawRoundedRect(card, 3.5, 3.5);
  painter.translate(card.center());
  painter.scale(18, 18);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawPath(SuitPath(suit));
  painter.restore();
}

QPixmap MakeIconPixmap(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(side / 64.0, side / 64.0);
  QLinearGradient felt(0, 0, 0, 64);
  felt.setColorAt(0, QColor(0, 150, 40));
  felt.setColorAt(1, QColor(0, 100, 20));
  painter.setPen(Qt::NoPen);
  painter.setBrush(felt);
  painter.drawRoundedRect(QRectF(1, 1, 62, 62), 12, 12);
  // Painted first, so that the spade card covers it where the two overlap.
  PaintFannedCard(painter, -16, 'H', QColor(196, 22, 28));
  PaintFannedCard(painter, 14, 'S', QColor(24, 24, 28));
  return pixmap;
}

}  // namespace

QIcon MakeWindowIcon() {
  QIcon icon;
  for (const int side : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(MakeIconPixmap(side));
  return icon;
}
