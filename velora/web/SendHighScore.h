#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "velora/web/HttpGet.h"

// The high-score request as the dialog makes it: the GET runs on a worker
// thread while the caller waits in a local event loop, so the window keeps
// painting and the connect report arrives during the call.

namespace velora {

// How long a request may take before it counts as timed out.
inline constexpr std::chrono::milliseconds kHighScoreTimeOut{10'000};

// Fetches address and returns the outcome once the request has ended. Must be
// called on a thread with a Qt event loop. on_connect runs on the calling
// thread when the connection is made, always before this function returns;
// it and the outcome travel through one queue, so they arrive in order.
HttpGetResult SendHighScore(const std::string& address, std::chrono::milliseconds timeout,
                            std::function<void()> on_connect);

}  // namespace velora
