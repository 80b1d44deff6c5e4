/*
 * Polls from the event loop until the window is exposed or time runs out, then grabs and saves
 * after one more delay, so the saving call returns before `done` runs.
 */
#include "velora/window/WindowScreenshot.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <memory>

QImage GrabWindow(QWidget& window) {
  QScreen* screen = window.screen();
  if (screen == nullptr) return {};
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const QImage shot = screen->grabWindow(window.winId()).toImage();
    // A null screen grab falls through to the widget's own rendering.
    if (!shot.isNull()) return shot;
  }
  return window.grab().toImage();
}

void SaveScreenshotWhenShown(QWidget& window, const QString& file, int timeoutMs,
                             std::function<void(bool saved)> done) {
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto* poll = new QTimer(&window);
  poll->setInterval(50);
  // With the window as context, Qt drops the callback once the window is destroyed, so the
  // captured reference cannot dangle.
  QObject::connect(poll, &QTimer::timeout, &window, [&window, poll, clock, file, timeoutMs, done] {
    const QWindow* handle = window.windowHandle();
    const bool exposed = handle != nullptr && handle->isExposed();
    // With timeoutMs 120, unexposed ticks near 50 and 100 wait; the one near 150 gives up.
    if (!exposed && clock->elapsed() < timeoutMs) return;
    poll->stop();
    poll->deleteLater();
    if (!exposed) {
      done(false);
      return;
    }
    // Let the first paint reach the screen before reading it back.
    QTimer::singleShot(300, &window, [&window, file, done] {
      const QImage shot = GrabWindow(window);
      done(!shot.isNull() && shot.save(file, "PNG"));
    });
  });
  poll->start();
}
