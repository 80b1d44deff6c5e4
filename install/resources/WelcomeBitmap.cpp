/*
 * Paints the welcome dialog's picture in layers from back to front, each covering part of the one
 * before. Sky and sea together fill the whole pixmap, which starts with undefined content. The
 * drawing order therefore matters as much as the coordinates.
 */
#include "install/resources/WelcomeBitmap.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace install {

QPixmap WelcomeBitmap() {
  const int width = bitmaps::kWelcomeWidth;
  const int height = bitmaps::kWelcomeHeight;
  QPixmap pixmap(width, height);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);

  // Evening sky, sun and sea.
  QLinearGradient sky(0, 0, 0, 50);
  sky.setColorAt(0, QColor(0x2A, 0x3B, 0x7A));
  sky.setColorAt(1, QColor(0xF5, 0xA6, 0x7A));
  painter.fillRect(0, 0, width, 50, sky);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xF0, 0x6E, 0x55));
  painter.drawEllipse(QPointF(38, 48), 16, 16);
  // The sun spans rows 32 to 64, so a sea that starts at 48 hides its lower half and makes it set.
  QLinearGradient sea(0, 48, 0, height);
  sea.setColorAt(0, QColor(0x1E, 0x6F, 0x9F));
  sea.setColorAt(1, QColor(0x0B, 0x3A, 0x5C));
  painter.fillRect(0, 48, width, height - 48, sea);
  painter.setPen(QPen(QColor(255, 255, 255, 90), 1));
  for (int row = 54; row < height; row += 7) {
    // Every other row starts 9 pixels in: row 54 gives 7 % 2 = 1, row 61 gives 8 % 2 = 0.
    for (int x = (row / 7 % 2) * 9; x < width; x += 18) painter.drawLine(x, row, x + 8, row);
  }

  // The shore with a card and a chip.
  QPainterPath shore;
  shore.moveTo(0, height);
  shore.cubicTo(30, 70, 80, 66, width, 74);
  shore.lineTo(width, height);
  shore.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xE8, 0xD3, 0xA0));
  painter.drawPath(shore);

  painter.save();
  painter.translate(72, 40);
  painter.rotate(12);
  painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(QRectF(0, 0, 22, 31), 2.5, 2.5);
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setPixelSize(13);
  painter.setFont(font);
  painter.setPen(QColor(0xC0, 0x10, 0x20));
  painter.drawText(QRectF(0, 0, 22, 31), Qt::AlignCenter, "A\u2665");
  // Ends the shift and tilt, so the chip is placed in picture coordinates again.
  painter.restore();

  painter.setPen(QPen(Qt::white, 2, Qt::DashLine));
  painter.setBrush(QColor(0xC0, 0x20, 0x30));
  painter.drawEllipse(QPointF(58, 76), 8, 5);
  painter.end();
  return pixmap;
}

}  // namespace install
