#pragma once

// The limits an operator states for a peer server, each a command-line
// option with a default: how many clients at once, how long a message may
// take to arrive whole, and how long a client may stay without sending a
// whole message. The event loop enforces them (EventLoopOptions).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "peers/common/EventLoop.h"

namespace peers {

struct ServerLimits {
  std::size_t maxClients = 512;                 // clients served at once
  std::chrono::seconds requestDeadline{10};     // a message begun must arrive whole within this
  std::chrono::seconds idleTimeout{60};         // without a whole message (or a byte sent): closed
};

// The options that set ServerLimits; each takes a value.
inline constexpr std::string_view kLimitOptions[] = {"--max-clients", "--request-seconds", "--idle-seconds"};

// Takes the value of one of kLimitOptions into *limits. Returns an empty
// text, or the problem with the value (limits unchanged).
std::string TakeLimitOption(std::string_view option, std::string_view value, ServerLimits* limits);

// The --help lines of kLimitOptions, naming the defaults of `defaults`.
std::string LimitsHelp(const ServerLimits& defaults);

// options with the limits applied.
EventLoopOptions WithLimits(EventLoopOptions options, const ServerLimits& limits);

}  // namespace peers
