#pragma once

#include <QTimer>
#include <functional>

#include "velora/engine/EngineTimer.h"

// The engine's timer on Qt's event loop: a repeating QTimer of the
// user-interface thread. The handler runs from the loop, never inside Start
// or Stop.
class QtEngineTimer final : public EngineTimer {
 public:
  QtEngineTimer();

  QtEngineTimer(const QtEngineTimer&) = delete;
  QtEngineTimer& operator=(const QtEngineTimer&) = delete;

  void SetOnTimer(std::function<void()> handler) override;
  void SetInterval(std::int32_t milliseconds) override;
  void Start() override;
  void Stop() override;
  bool IsActive() const override;

 private:
  QTimer timer_;                    // the loop's timer
  std::function<void()> onTimer_;  // called at each expiry
};
