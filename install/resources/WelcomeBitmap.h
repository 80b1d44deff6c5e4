#pragma once

#include <QPixmap>

namespace install {

// Bitmap 131, the welcome dialog's picture, drawn by code (no copied art):
// a coral sun over the bay with a playing card and a chip on the shore.
namespace bitmaps {
constexpr int kWelcome = 131;
constexpr int kWelcomeWidth = 110;
constexpr int kWelcomeHeight = 88;
}  // namespace bitmaps

// The welcome picture, kWelcomeWidth by kWelcomeHeight pixels. Needs a
// running QGuiApplication.
QPixmap WelcomeBitmap();

}  // namespace install
