#pragma once

// An IPv4 address and port as the peers' command lines give them
// ("127.0.0.1:20000"), with the address as a host-order number the way the
// locator reply carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace peers {

struct Endpoint {
  std::uint32_t address = 0;  // a.b.c.d as a·2^24 + b·2^16 + c·2^8 + d
  std::uint16_t port = 0;

  // "a.b.c.d:port".
  std::string ToString() const;
};

// Reads a dotted IPv4 address of exactly four numbers 0-255 ("10.0.0.1").
std::optional<std::uint32_t> ParseAddress(std::string_view text);

// Reads a decimal port 0-65535 without sign or blanks.
std::optional<std::uint16_t> ParsePort(std::string_view text);

// Reads "a.b.c.d:port".
std::optional<Endpoint> ParseEndpoint(std::string_view text);

// "a.b.c.d" of a host-order address.
std::string AddressText(std::uint32_t address);

}  // namespace peers
