/*
 * Passes stop signals to one event loop through an atomic pointer that the handler reads.
 */
#include "peers/common/StopSignals.h"

#include <atomic>
#include <csignal>

namespace peers {

namespace {

std::atomic<EventLoop*> stoppedLoop{nullptr};

extern "C" void StopHandler(int) {
  if (EventLoop* loop = stoppedLoop.load()) loop->Stop();
}

}  // namespace

void StopOnSignals(EventLoop& loop) {
  // Stored before the handlers are installed, so the first signal already finds the loop.
  stoppedLoop.store(&loop);
  struct sigaction action {};
  action.sa_handler = StopHandler;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace peers
