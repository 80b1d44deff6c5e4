#pragma once

// SIGINT and SIGTERM turned into a call on the Qt event loop: the handler
// only notes the signal and writes a byte into a pipe that a QSocketNotifier
// watches, so everything the signal causes runs on the UI thread like a
// click on Cancel.

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace install {

class InterruptSignal {
 public:
  // Catches SIGINT and SIGTERM from now on. One at a time per process.
  InterruptSignal();
  // Gives both signals their default action back.
  ~InterruptSignal();

  InterruptSignal(const InterruptSignal&) = delete;
  InterruptSignal& operator=(const InterruptSignal&) = delete;

  // Whether a signal came since construction.
  bool raised() const;

  // `handler` runs on the event loop for each signal from now on (empty:
  // none). A signal that came before is not replayed: ask raised().
  void OnRaised(std::function<void()> handler);

 private:
  int pipe_[2] = {-1, -1};                    // the handler writes, the notifier reads
  std::unique_ptr<QSocketNotifier> notifier_;  // watches the reading end
  std::function<void()> handler_;              // what a signal does on the loop
};

}  // namespace install
