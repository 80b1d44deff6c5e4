/*
 * Paints the game's buttons as pixmaps from a table that pairs a lettering with a look.
 * MakeButtonPictures hands a PictureList a drawer that calls MakeButton, so the painting runs
 * later, when a picture is first requested. The position of an entry in kFaces is its picture
 * index, so the table and the constants in button_picture must be changed together.
 */
#include "velora/resources/ButtonArt.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <array>

namespace {

enum class Look { Dark, Lit, New };

struct ButtonFace {
  const char* lettering;
  Look look;
};

// In picture index order.
constexpr std::array<ButtonFace, kButtonPictureCount> kFaces{{
    {"BET +1", Look::Dark},  {"BET +1", Look::Lit},   {"BET MAX", Look::Dark}, {"BET MAX", Look::Lit},
    {"DEAL", Look::Dark},    {"DEAL", Look::Lit},     {"HOLD", Look::Dark},    {"HOLD", Look::Lit},
    {"DOUBLE", Look::Dark},  {"DOUBLE", Look::Lit},   {"TAKE", Look::Dark},    {"TAKE", Look::Lit},
    {"NEW", Look::New},      {"HIGHER", Look::Dark},  {"HIGHER", Look::Lit},   {"LOWER", Look::Dark},
    {"LOWER", Look::Lit},
}};

// Colours of one look: gradient top and bottom, rim, lettering.
struct Palette {
  QColor top, bottom, rim, text;
};

Palette PaletteOf(Look look) {
  switch (look) {
    case Look::Lit:
      return {QColor(255, 240, 120), QColor(236, 160, 0), QColor(120, 70, 0), QColor(60, 26, 0)};
    case Look::New:
      return {QColor(255, 150, 120), QColor(200, 24, 24), QColor(110, 0, 0), QColor(255, 255, 255)};
    case Look::Dark:
    default:
      return {QColor(96, 104, 92), QColor(52, 58, 50), QColor(24, 30, 22), QColor(170, 176, 160)};
  }
}

QPixmap MakeButton(const ButtonFace& face, qreal ratio) {
  QPixmap pixmap(QSize(kButtonWidth, kButtonHeight) * ratio);
  // Set before the painter opens, so that drawing is scaled by it: at ratio 2 the pixmap holds 146
  // x 40 pixels while the coordinates below still span 73 x 20.
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  const Palette palette = PaletteOf(face.look);

  // The inset of half the pen width keeps the 1-wide rim inside the picture; at ratio 1 it then
  // covers whole pixels along the straight sides.
  const QRectF body(0.5, 0.5, kButtonWidth - 1.0, kButtonHeight - 1.0);
  QLinearGradient fill(body.topLeft(), body.bottomLeft());
  fill.setColorAt(0, palette.top);
  fill.setColorAt(1, palette.bottom);
  painter.setPen(QPen(palette.rim, 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(body, 5, 5);

  // A soft gloss on the upper half makes the button read as raised.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, face.look == Look::Dark ? 28 : 90));
  painter.drawRoundedRect(QRectF(2, 1.5, kButtonWidth - 4.0, kButtonHeight / 2.0 - 1.5), 4, 4);

  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
  painter.setFont(font);
  const QString text = QString::fromLatin1(face.lettering);
  // The copy one unit lower goes first, so the real lettering covers it and leaves just an edge:
  // pale under the dark letters of a lit button, dark red under the white ones of NEW.
  if (face.look != Look::Dark) {
    painter.setPen(face.look == Look::New ? QColor(90, 0, 0, 160) : QColor(255, 255, 220, 150));
    painter.drawText(body.translated(0, 1), Qt::AlignCenter, text);
  }
  painter.setPen(palette.text);
  painter.drawText(body, Qt::AlignCenter, text);
  return pixmap;
}

}  // namespace

PictureList MakeButtonPictures(qreal devicePixelRatio) {
  return PictureList(QSize(kButtonWidth, kButtonHeight), static_cast<int>(kFaces.size()),
                     [devicePixelRatio](int index) {
                       // The ratio is captured by value because this runs after MakeButtonPictures
                       // has returned.
                       return MakeButton(kFaces[static_cast<std::size_t>(index)], devicePixelRatio);
                     });
}
