#pragma once

// The casino's locator: tells an installer, for its brand, where the casino
// servers are. It answers a locator request (length, 'C', 1, 0, n, brand)
// for its own brand with the locator reply (the port of the named
// addresses, the first address and its port, the named addresses), and
// another brand with the error reply of code 1. Many clients at once on one
// event loop; a fault script makes it misbehave on purpose. A client that
// asks without reading its answers stops being answered (and read) while
// its answers wait, so no client holds more than about 64 KiB.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/common/EventLoop.h"
#include "peers/common/FaultScript.h"
#include "peers/common/ServerLimits.h"

namespace locator {

// Error codes of the locator's error reply.
enum class LocatorError : std::uint8_t {
  UnknownBrand = 1,  // "Could not find casino address." (final)
  BadRequest = 2,    // "Error in data sent to server." (retried)
  Busy = 3,          // "Error received from server." (retried)
};

struct LocatorConfig {
  std::string brand = "Coralbay";      // compared with the request's (at most 250 bytes) name
  std::uint32_t firstAddress = 0;      // host-order IPv4; 0 = none
  std::uint32_t firstPort = 0;
  std::vector<std::string> names{};    // dotted addresses or host names, in order
  std::uint32_t namesPort = 20000;     // the port of every named address
};

// The longest brand a request carries; a longer configured brand is matched
// by its start.
inline constexpr std::size_t kMaxBrand = 250;
// Bytes a reply has for its named addresses, each with its length byte.
inline constexpr std::size_t kMaxNamesBytes = 255 - 15;

// The locator reply for config. Requires NamesFit(config.names).
std::vector<std::uint8_t> LocatorReply(const LocatorConfig& config);

// True when names, each with its length byte, fit one reply.
bool NamesFit(const std::vector<std::string>& names);

// Installers look a named address up by its first 59 characters only.
inline constexpr std::size_t kMaxUsableName = 59;

// True when an installer can look name up as it is: not empty and no longer
// than kMaxUsableName (a longer one is cut and names another host, or none).
bool NameUsable(std::string_view name);

// The error reply: 3, 'E', code.
std::vector<std::uint8_t> ErrorReply(std::uint8_t code);

class LocatorServer {
 public:
  // log receives one line per request and per notable event; none: quiet.
  // A client the limits refuse gets the error reply of code 3 (busy).
  LocatorServer(LocatorConfig config, peers::FaultScript faults,
                std::function<void(std::string_view)> log = {}, peers::ServerLimits limits = {});
  LocatorServer(const LocatorServer&) = delete;
  LocatorServer& operator=(const LocatorServer&) = delete;

  // Binds (port 0: a free port); false with a reason when that fails.
  bool Listen(const peers::Endpoint& endpoint, std::string* error) { return loop_.Listen(endpoint, error); }
  const peers::Endpoint& Listening() const { return loop_.Listening(); }

  // Serves until Stop; async-signal-safe Stop as EventLoop's.
  bool Run(std::string* error) { return loop_.Run(error); }
  void Stop() { loop_.Stop(); }
  peers::EventLoop& Loop() { return loop_; }

 private:
  class Session;
  void Log(const peers::Link& link, const std::string& text) const;

  const LocatorConfig config_;
  const std::vector<std::uint8_t> reply_;   // the answer for the brand
  const peers::FaultScript faults_;
  const std::function<void(std::string_view)> log_;
  peers::EventLoop loop_;
};

}  // namespace locator
