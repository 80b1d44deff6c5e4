#pragma once

#include <QPixmap>

namespace install {

// Bitmap 130, the download dialog's banner, drawn by code (no copied art):
// a bay at dusk with cards and chips above a black band, where the dialog
// writes its rotating texts from row 105 on.
namespace bitmaps {
constexpr int kBanner = 130;
constexpr int kBannerWidth = 312;
constexpr int kBannerHeight = 155;
}  // namespace bitmaps

// The banner picture, kBannerWidth by kBannerHeight pixels. Needs a running
// QGuiApplication.
QPixmap BannerBitmap();

}  // namespace install
