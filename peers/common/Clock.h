#pragma once

// The clock of the peers' event loop: the steady clock, which a test may move
// forward so that deadlines of minutes pass at once instead of being waited
// for. Every timestamp the loop keeps (writes, whole messages, wake-ups)
// comes from here, so moving it keeps them consistent with each other.

#include <chrono>

namespace peers {

struct Clock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<Clock>;
  static constexpr bool is_steady = true;

  // The steady clock plus every step given to AdvanceForTests so far.
  // Callable from any thread.
  static time_point now() noexcept;

  // Moves the clock of every loop in this process forward by step. For tests
  // only; a loop waiting in epoll notices after EventLoop::CheckTimers.
  static void AdvanceForTests(duration step) noexcept;
};

}  // namespace peers
