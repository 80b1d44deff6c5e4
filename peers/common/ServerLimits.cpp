/*
 * Turns the text of a limit option into a field of ServerLimits, prints the help for these options
 * and copies the limits into the event loop's options. TakeLimitOption checks the number through
 * Count before it writes, so a refused value changes nothing.
 */
#include "peers/common/ServerLimits.h"

#include <charconv>
#include <optional>

namespace peers {

namespace {

// A whole number from 1 to most, or nothing.
std::optional<std::size_t> Count(std::string_view text, std::size_t most) {
  std::size_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12x" is caught by comparing the
  // end. A minus sign is no match for an unsigned type, which refuses "-5", and a number too large
  // for size_t shows in the status.
  if (text.empty() || status != std::errc() || end != text.data() + text.size() || value < 1 || value > most) {
    return std::nullopt;
  }
  return value;
}

constexpr std::size_t kMostClients = 100'000;
constexpr std::size_t kMostSeconds = 24 * 60 * 60;

}  // namespace

std::string TakeLimitOption(std::string_view option, std::string_view value, ServerLimits* limits) {
  // Any other option is measured against the limit for seconds, so an unknown option with a bad
  // number gets the number's message and reaches "unknown limit" only with a good one.
  const bool clients = option == "--max-clients";
  const auto count = Count(value, clients ? kMostClients : kMostSeconds);
  if (!count) {
    return std::string(option) + " wants a whole number from 1 to " +
           std::to_string(clients ? kMostClients : kMostSeconds) + ", not \"" + std::string(value) + "\"";
  }
  if (clients) {
    limits->maxClients = *count;
  } else if (option == "--request-seconds") {
    limits->requestDeadline = std::chrono::seconds(*count);
  } else if (option == "--idle-seconds") {
    limits->idleTimeout = std::chrono::seconds(*count);
  } else {
    return "unknown limit " + std::string(option);
  }
  return {};
}

std::string LimitsHelp(const ServerLimits& defaults) {
  return "  --max-clients N     clients served at once; more are told the server is\n"
         "                      busy (default " + std::to_string(defaults.maxClients) + ")\n"
         "  --request-seconds N a message begun must arrive whole within N seconds,\n"
         "                      or the client is told the server is busy and closed\n"
         "                      (default " + std::to_string(defaults.requestDeadline.count()) + ")\n"
         "  --idle-seconds N    a client that sends no whole message (and is sent\n"
         "                      nothing) for N seconds is closed; single bytes do not\n"
         "                      count (default " + std::to_string(defaults.idleTimeout.count()) + ")\n";
}

EventLoopOptions WithLimits(EventLoopOptions options, const ServerLimits& limits) {
  // The options came by value, so their other fields pass through unchanged.
  options.maxClients = limits.maxClients;
  options.requestDeadline = limits.requestDeadline;
  options.idleTimeout = limits.idleTimeout;
  return options;
}

}  // namespace peers
