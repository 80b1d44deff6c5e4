#include "install/resources/Icons.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace install {

namespace {

// Icon 101: a coral disc with a white "C", drawn at the two sizes Windows
// asked for (small and big window icon).
QIcon InstallerIcon() {
  QIcon icon;
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xF0, 0x6E, 0x55));
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(size * 3 / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, "C");
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon LoadIcon(int number) {
  if (number == icons::kInstaller) return InstallerIcon();
  return DirectoryIcon(number);
}

}  // namespace install
