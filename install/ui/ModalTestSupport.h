#pragma once

// For the dialog tests: the test program's one application object, and
// answering a modal window from inside its own event loop.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace install {

// The one application object of the test program, made on first use and
// never destroyed (tearing it down among other statics crashes).
inline QApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "install_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

// Runs `act` on the next modal window once it is up, from inside its loop;
// after five seconds without one it passes null, so a missing window fails
// the test instead of hanging it.
inline void WhenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr && ++*waited < 1000) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start(5);
}

}  // namespace install
