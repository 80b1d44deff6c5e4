#pragma once

#include <chrono>
#include <functional>

class QWidget;

// Runs `then` once on the widget's thread, right after `widget` has painted
// for the first time, so that work the first frame does not need waits until
// the frame is on the screen. Should no paint come within `at_latest` (a
// window kept hidden or minimised), `then` runs then. `widget` must outlive
// the wait.
void AfterFirstPaint(QWidget& widget, std::function<void()> then,
                     std::chrono::milliseconds at_latest = std::chrono::milliseconds(1000));
