/*
 * Carries a signal from the handler to the event loop through a non-blocking pipe. NoteSignal sets
 * the flag and writes one byte; the notifier then wakes the loop, drains the pipe and calls the
 * handler. Flag and write end are globals because a signal handler gets no object, which is why
 * two instances would disturb each other.
 */
#include "install/app/InterruptSignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace install {
namespace {

volatile std::sig_atomic_t gRaised = 0;  // a signal came
std::atomic<int> gWriteEnd{-1};          // the pipe the handler writes to

extern "C" void NoteSignal(int) {
  gRaised = 1;
  const int fd = gWriteEnd.load();
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
}

}  // namespace

InterruptSignal::InterruptSignal() {
  gRaised = 0;
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
    gWriteEnd = pipe_[1];
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      char bytes[16];
      // Emptying the pipe folds several waiting signals into one call; a byte left in it would
      // fire the notifier again.
      while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
      }
      if (handler_) handler_();
    });
  }
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

InterruptSignal::~InterruptSignal() {
  struct sigaction action {};
  // The default actions come back first, so that no later signal runs NoteSignal while the pipe is
  // closed.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  gWriteEnd = -1;
  notifier_.reset();
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool InterruptSignal::raised() const { return gRaised != 0; }

void InterruptSignal::OnRaised(std::function<void()> handler) { handler_ = std::move(handler); }

}  // namespace install
