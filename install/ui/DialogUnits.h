#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace install {

// Dialog templates give positions and sizes in dialog units. For the
// templates' 8-point "MS Sans Serif" one unit is 1.5 pixels across and
// 1.625 pixels down; each figure is rounded to the nearest pixel, as the
// template's own conversion does.
constexpr int DialogUnitsX(int units) { return (units * 6 + 2) / 4; }
constexpr int DialogUnitsY(int units) { return (units * 13 + 4) / 8; }

inline QRect DialogRect(int x, int y, int width, int height) {
  return {DialogUnitsX(x), DialogUnitsY(y), DialogUnitsX(width), DialogUnitsY(height)};
}

inline QSize DialogSize(int width, int height) { return {DialogUnitsX(width), DialogUnitsY(height)}; }

// The font standing in for the templates' 8-point "MS Sans Serif": DejaVu
// Sans at 11 pixels, narrowed so that the templates' texts fit their widths
// (a narrower face where one is installed, a stretched one otherwise).
inline QFont TemplateFont() {
  QFont font("DejaVu Sans");
  font.setPixelSize(11);
  font.setStretch(QFont::SemiCondensed);
  return font;
}

}  // namespace install
