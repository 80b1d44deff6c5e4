#pragma once

#include <QIcon>

namespace install {

// The installer's icons, drawn by code (no copied art), by resource number.
namespace icons {
constexpr int kInstaller = 101;  // the window icon of every installer dialog
// The directory dialog's folder and drive pictures, 16 by 16.
constexpr int kClosedFolder = 114;
constexpr int kOpenFolder = 115;
constexpr int kRemovableDrive = 116;
constexpr int kFloppyDrive = 117;  // drawn for completeness; no drive kind shows it
constexpr int kFixedDrive = 118;   // also every kind without a picture of its own
constexpr int kCdRomDrive = 119;
constexpr int kNetworkDrive = 120;
}  // namespace icons

// The icon with the given number; a null icon for a number the installer
// does not have. Needs a running QGuiApplication.
QIcon LoadIcon(int number);

// Icons 114 to 120 (Icons.h's folder and drive numbers); a null icon for
// any other number.
QIcon DirectoryIcon(int number);

}  // namespace install
