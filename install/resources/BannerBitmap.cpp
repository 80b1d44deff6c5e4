/*
 * Paints the banner from back to front on a black pixmap: sky, sun, waves, cards, chips and
 * finally a thin rule. Later shapes cover earlier ones, so the order of the steps is part of the
 * picture. Painting stays above kTextBandTop, which leaves the rows below black for the texts.
 */
#include "install/resources/BannerBitmap.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace install {
namespace {

const QColor kCoral(0xF0, 0x6E, 0x55);
const QColor kDeepSea(0x0B, 0x2A, 0x4A);
const QColor kDusk(0x3A, 0x1F, 0x5C);

// The band where the texts go starts a little above their first row.
constexpr int kTextBandTop = 100;

// Moves the origin to the card's centre and turns around it, so the card is laid out around (0,
// 0). Positive angles turn clockwise. The save and restore pair keeps the shift, the turn and the
// font from affecting later drawing.
void DrawCard(QPainter& painter, QPointF centre, double angle, const QString& rank, bool red) {
  painter.save();
  painter.translate(centre);
  painter.rotate(angle);
  const QRectF card(-17, -24, 34, 48);
  painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(card, 4, 4);
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(16);
  painter.setFont(font);
  painter.setPen(red ? QColor(0xC8, 0x10, 0x2E) : Qt::black);
  painter.drawText(card, Qt::AlignCenter, rank);
  painter.restore();
}

// Leaves its pen and brush set on the painter, so whatever is drawn next must choose its own.
void DrawChip(QPainter& painter, QPointF centre, const QColor& colour) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(centre, 11, 11);
  painter.setPen(QPen(Qt::white, 2, Qt::DashLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, 8, 8);
}

}  // namespace

QPixmap BannerBitmap() {
  QPixmap pixmap(bitmaps::kBannerWidth, bitmaps::kBannerHeight);
  pixmap.fill(Qt::black);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);

  // The sky at dusk over the bay.
  QLinearGradient sky(0, 0, 0, kTextBandTop);
  // Stops are fractions of the band's 100 rows: dusk at row 0, dark coral at row 55, deep sea at
  // row 100.
  sky.setColorAt(0.0, kDusk);
  sky.setColorAt(0.55, kCoral.darker(130));
  sky.setColorAt(1.0, kDeepSea);
  painter.fillRect(QRect(0, 0, bitmaps::kBannerWidth, kTextBandTop), sky);

  // The setting sun and two lines of waves.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xFF, 0xC8, 0x6A));
  painter.drawEllipse(QPointF(236, 52), 22, 22);
  for (int row = 0; row < 2; ++row) {
    QPainterPath wave;
    const double y = 74 + row * 12;
    wave.moveTo(0, y);
    // One wave is 24 pixels wide, and 312 / 24 = 13, so the last one ends exactly at the right
    // edge.
    for (int x = 0; x < bitmaps::kBannerWidth; x += 24) {
      wave.quadTo(x + 6, y - 5, x + 12, y);
      wave.quadTo(x + 18, y + 5, x + 24, y);
    }
    // Closes the shape down to the text band so that it fills as water; the second row, 12 pixels
    // lower, covers part of the first.
    wave.lineTo(bitmaps::kBannerWidth, kTextBandTop);
    wave.lineTo(0, kTextBandTop);
    wave.closeSubpath();
    painter.setBrush(row == 0 ? kDeepSea.lighter(150) : kDeepSea);
    painter.drawPath(wave);
  }

  // A fanned hand of cards and a stack of chips.
  DrawCard(painter, {48, 52}, -14, "A", true);
  DrawCard(painter, {70, 48}, 0, "K", false);
  DrawCard(painter, {92, 52}, 14, "Q", true);
  DrawChip(painter, {140, 66}, kCoral);
  DrawChip(painter, {164, 70}, QColor(0x1E, 0x7F, 0x4F));
  DrawChip(painter, {152, 52}, QColor(0x20, 0x40, 0xA0));

  // A coral rule above the text band.
  painter.fillRect(QRect(0, kTextBandTop - 2, bitmaps::kBannerWidth, 2), kCoral);
  painter.end();
  return pixmap;
}

}  // namespace install
