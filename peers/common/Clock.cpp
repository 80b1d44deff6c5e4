/*
 * Adds an atomic process-wide offset to the steady clock, so reading the time needs no lock and
 * repeated test steps add up.
 */
#include "peers/common/Clock.h"

#include <atomic>

namespace peers {

namespace {
std::atomic<Clock::rep> testOffset{0};  // ticks added by AdvanceForTests
}  // namespace

Clock::time_point Clock::now() noexcept {
  return time_point(std::chrono::steady_clock::now().time_since_epoch() + duration(testOffset.load()));
}

void Clock::AdvanceForTests(duration step) noexcept { testOffset.fetch_add(step.count()); }

}  // namespace peers
