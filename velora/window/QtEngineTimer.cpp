/*
 * Forwards each expiry of a Qt timer to one replaceable handler; an expiry that comes while no
 * handler is set does nothing.
 */
#include "velora/window/QtEngineTimer.h"

#include <utility>

QtEngineTimer::QtEngineTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (onTimer_) onTimer_();
  });
}

void QtEngineTimer::SetOnTimer(std::function<void()> handler) { onTimer_ = std::move(handler); }

void QtEngineTimer::SetInterval(std::int32_t milliseconds) { timer_.setInterval(milliseconds); }

void QtEngineTimer::Start() { timer_.start(); }

void QtEngineTimer::Stop() { timer_.stop(); }

bool QtEngineTimer::IsActive() const { return timer_.isActive(); }
