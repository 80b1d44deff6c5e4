#pragma once

#include <cstdint>
#include <functional>

// A repeating timer driven by the owner's event loop, the way the controller
// needs it for its pauses. The window hands the controller one backed by its
// toolkit; tests hand in a fake they fire by hand. The handler always runs on
// the thread that owns the engine, never inside Start or Stop.
class EngineTimer {
 public:
  virtual ~EngineTimer() = default;

  // The function called at each expiry while the timer runs.
  virtual void SetOnTimer(std::function<void()> handler) = 0;

  // Length of one period in milliseconds. Takes effect at the next Start
  // (or at once, restarting the count, when the timer runs).
  virtual void SetInterval(std::int32_t milliseconds) = 0;

  // Starts counting a full interval from now.
  virtual void Start() = 0;

  // Stops the timer; no handler call follows until the next Start.
  virtual void Stop() = 0;

  virtual bool IsActive() const = 0;
};
