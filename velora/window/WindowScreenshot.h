#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

// Pictures of the real window, for the README and the smoke test.

// The window's client area as it is on the screen: read back from the
// display server where the platform allows it (X11), otherwise rendered by
// the widget itself. Null when the window has no screen.
QImage GrabWindow(QWidget& window);

// Once `window` is shown, exposed and painted, grabs it, saves it as a PNG
// at `file` and calls `done` with whether that worked. Gives up (and calls
// `done` with false) when the window is not exposed within `timeoutMs`.
void SaveScreenshotWhenShown(QWidget& window, const QString& file, int timeoutMs,
                             std::function<void(bool saved)> done);
