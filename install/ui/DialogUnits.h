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

// The family standing in for the templates' 8-point "MS Sans Serif":
// Liberation Sans Narrow (Debian's fonts-liberation), at the same 11-pixel
// size. The templates' rectangles were measured for a face narrower than
// Arial; this condensed face keeps their texts inside them without
// stretching glyphs, and a text that still runs longer grows its control.
inline constexpr char kTemplateFontFamily[] = "Liberation Sans Narrow";
inline constexpr int kTemplateFontPixels = 11;

inline QFont TemplateFont() {
  QFont font(kTemplateFontFamily);
  font.setPixelSize(kTemplateFontPixels);
  return font;
}

}  // namespace install
