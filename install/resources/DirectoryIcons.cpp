/*
 * Draws the folder and drive pictures as 16 by 16 pixmaps. DirectoryIcon checks the number,
 * prepares a transparent pixmap and hands its painter to one drawing helper. The helpers set their
 * own pens and brushes and share no state beyond that painter. Shapes overlap on purpose, so the
 * order of the calls inside a helper matters.
 */
#include "install/resources/Icons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace install {

namespace {

constexpr int kSize = 16;

// A folder: a tab at the back, the body in front; an open folder's front
// leans forward and shows a sheet of paper inside.
void DrawFolder(QPainter& painter, bool open) {
  const QColor back(0xC8, 0x9A, 0x2E);
  const QColor front(0xF2, 0xC9, 0x4C);
  painter.setPen(QColor(0x7A, 0x5A, 0x12));
  painter.setBrush(back);
  // Coordinates end in .5 because a one-pixel outline is centred on its path: a line at 1.5 covers
  // exactly pixel 1, where a line at 1 would smear over two pixels under antialiasing.
  painter.drawRect(QRectF(1.5, 3.5, 5, 2));
  painter.drawRect(QRectF(1.5, 4.5, 13, 9));
  if (open) {
    painter.setBrush(Qt::white);
    // The paper starts at 5.5 and the slanted front, drawn afterwards, at 8.5, so about three rows
    // of paper stay visible.
    painter.drawRect(QRectF(3.5, 5.5, 9, 6));
    QPainterPath lid;
    lid.moveTo(1.5, 13.5);
    lid.lineTo(4.5, 8.5);
    lid.lineTo(15.5, 8.5);
    lid.lineTo(12.5, 13.5);
    lid.closeSubpath();
    painter.setBrush(front);
    painter.drawPath(lid);
  } else {
    painter.setBrush(front);
    painter.drawRect(QRectF(1.5, 6.5, 13, 7));
  }
}

// A drive box seen from the front with a light; `slot` adds a media slot.
void DrawDriveBox(QPainter& painter, const QColor& body, bool slot) {
  painter.setPen(QColor(0x40, 0x40, 0x40));
  painter.setBrush(body);
  painter.drawRect(QRectF(0.5, 5.5, 15, 6));
  if (slot) painter.drawLine(QPointF(3, 7.5), QPointF(10, 7.5));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x30, 0xC0, 0x30));
  // Without an outline, whole coordinates fill whole pixels, here two by one.
  painter.drawRect(QRectF(12, 9, 2, 1));
}

void DrawRemovable(QPainter& painter) {
  // A USB stick: the body and its plug.
  painter.setPen(QColor(0x30, 0x30, 0x60));
  painter.setBrush(QColor(0x50, 0x70, 0xD0));
  painter.drawRoundedRect(QRectF(1.5, 4.5, 10, 7), 1.5, 1.5);
  painter.setBrush(QColor(0xC0, 0xC0, 0xC0));
  painter.drawRect(QRectF(11.5, 5.5, 4, 5));
}

void DrawFloppy(QPainter& painter) {
  painter.setPen(QColor(0x20, 0x20, 0x20));
  painter.setBrush(QColor(0x30, 0x30, 0x38));
  painter.drawRect(QRectF(1.5, 1.5, 13, 13));
  painter.setBrush(QColor(0xC0, 0xC0, 0xC8));
  painter.drawRect(QRectF(4.5, 1.5, 7, 4));
  painter.setBrush(Qt::white);
  painter.drawRect(QRectF(3.5, 8.5, 9, 6));
}

void DrawCdRom(QPainter& painter) {
  painter.setPen(QColor(0x70, 0x70, 0x80));
  painter.setBrush(QColor(0xE0, 0xE4, 0xF0));
  // The three circles share the centre (8, 8) and shrink from 15 to 7 to 3 across, so they must be
  // painted from largest to smallest.
  painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  painter.setBrush(QColor(0xA0, 0xC8, 0xF0));
  painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(6.5, 6.5, 3, 3));
}

void DrawNetwork(QPainter& painter) {
  // Has the same grey as the fixed drive; the absent slot and the added cable tell the two apart.
  DrawDriveBox(painter, QColor(0xC8, 0xC8, 0xC8), false);
  // The cable below the drive.
  painter.setPen(QPen(QColor(0x20, 0x60, 0x20), 2));
  // The pen is two pixels wide, so a line at 8 covers pixels 7 and 8 fully. It starts at 12, right
  // below the box's outline.
  painter.drawLine(QPointF(8, 12), QPointF(8, 15));
  painter.drawLine(QPointF(3, 15), QPointF(13, 15));
}

}  // namespace

QIcon DirectoryIcon(int number) {
  // The numbers 114 to 120 have no gaps, so this check admits exactly the cases of the switch,
  // which therefore needs no default.
  if (number < icons::kClosedFolder || number > icons::kNetworkDrive) return {};
  QPixmap pixmap(kSize, kSize);
  // A new QPixmap has undefined content, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (number) {
    case icons::kClosedFolder: DrawFolder(painter, false); break;
    case icons::kOpenFolder: DrawFolder(painter, true); break;
    case icons::kRemovableDrive: DrawRemovable(painter); break;
    case icons::kFloppyDrive: DrawFloppy(painter); break;
    case icons::kFixedDrive: DrawDriveBox(painter, QColor(0xC8, 0xC8, 0xC8), true); break;
    case icons::kCdRomDrive: DrawCdRom(painter); break;
    case icons::kNetworkDrive: DrawNetwork(painter); break;
  }
  // Painting must be finished before the pixmap is handed to the icon.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace install
