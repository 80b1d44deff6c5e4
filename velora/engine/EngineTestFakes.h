#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "velora/engine/EngineClock.h"
#include "velora/engine/EngineTimer.h"
#include "velora/engine/PokerEngineButtonsAndLights.h"

// Hand-stepped stand-ins for the clock and the timer, and a flag printer, for
// tests of the engine and of the code that drives it.

// A clock that reads whatever the test last set.
class FakeEngineClock final : public EngineClock {
 public:
  std::uint32_t MillisecondsOfDayUtc() const override { return now; }

  std::uint32_t now = 0;  // the time of day reported, milliseconds since midnight
};

// A timer that only expires when the test calls Fire().
class FakeEngineTimer final : public EngineTimer {
 public:
  void SetOnTimer(std::function<void()> handler) override { onTimer_ = std::move(handler); }
  void SetInterval(std::int32_t milliseconds) override { interval_ = milliseconds; }
  void Start() override { active_ = true; }
  void Stop() override { active_ = false; }
  bool IsActive() const override { return active_; }

  std::int32_t Interval() const { return interval_; }

  // Acts as one expiry of the running timer. Returns false (and calls
  // nothing) when the timer is stopped.
  bool Fire() {
    if (!active_ || !onTimer_) return false;
    onTimer_();
    return true;
  }

 private:
  std::function<void()> onTimer_;  // set by the timer's user
  std::int32_t interval_ = 0;      // last interval written
  bool active_ = false;            // between Start and Stop
};

// The flags that are on, as "1,2,3", so tests compare whole flag sets at a glance.
inline std::string FlagsOn(const OneBasedArray<bool, ControlFlag::Count>& flags) {
  std::string text;
  for (std::uint8_t index = 1; index <= ControlFlag::Count; ++index) {
    if (!flags[index]) continue;
    if (!text.empty()) text += ',';
    text += std::to_string(index);
  }
  return text;
}
