#pragma once

// For tests only: the setup dialogs' common ground. A dialog runs modally;
// a test queues what the user does with QTimer::singleShot (it runs once the
// dialog waits) and lets the ModalWatcher answer the message boxes and
// nested dialogs.

#include "install/state/InstallerState.h"
#include "install/shell/SetupTestSupport.h"
#include "install/ui/DialogBase.h"

#include <QDialog>
#include <QString>

#include <functional>

namespace install {

// The control with template id `id` of a dialog's window (or of `window`).
template <class Control>
Control* ControlOf(QWidget& window, int id) {
  return window.findChild<Control*>(QString::number(id));
}
template <class Control>
Control* ControlOf(const DialogBase& dialog, int id) {
  return dialog.window() ? ControlOf<Control>(*dialog.window(), id) : nullptr;
}

// Runs `user` once the dialog is up and waits for the user: its window is
// the active modal one (a message box of its initialisation is gone).
inline void WhenShown(const DialogBase& dialog, std::function<void()> user) {
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, &dialog, user = std::move(user)] {
    QDialog* window = dialog.window();
    if (!window || !window->isVisible() || QApplication::activeModalWidget() != window) return;
    poll->stop();
    poll->deleteLater();
    user();
  });
  poll->start(5);
}

// The installer state of a first install of brand "Coralbay" into
// <home>/Coralbay (no separator yet, as the entry leaves it).
inline void FirstInstallState(const TemporaryHome& home) {
  InstallerState& state = Installer();
  state = InstallerState{};
  state.brandName = "Coralbay";
  state.defaultDirectoryName = "Coralbay";
  state.menuName = "Coralbay";
  state.installPath = (home.path() / "Coralbay").string();
}

}  // namespace install
