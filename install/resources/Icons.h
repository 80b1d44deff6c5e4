#pragma once

#include <QIcon>

namespace install {

// The installer's icons, drawn by code (no copied art), by resource number.
namespace icons {
constexpr int kInstaller = 101;  // the window icon of every installer dialog
}  // namespace icons

// The icon with the given number; a null icon for a number the installer
// does not have. Needs a running QGuiApplication.
QIcon LoadIcon(int number);

}  // namespace install
