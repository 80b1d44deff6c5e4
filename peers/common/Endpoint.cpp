/*
 * Turns dotted addresses and ports into host-order numbers and back. One strict number parser
 * serves both the address parts and the port, and a flaw in either gives an empty result rather
 * than a partial one.
 */
#include "peers/common/Endpoint.h"

#include <charconv>

namespace peers {

namespace {

// A decimal number of 1 to `digits` digits no greater than limit.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::size_t digits, std::uint32_t limit) {
  // The digit limit comes first, so the number cannot overflow. Leading zeros count as digits: as
  // an address part "007" is 7, but "0007" is refused.
  if (text.empty() || text.size() > digits) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "80x" is caught by the end check.
  if (status != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
  return value;
}

}  // namespace

std::string Endpoint::ToString() const { return AddressText(address) + ":" + std::to_string(port); }

std::optional<std::uint32_t> ParseAddress(std::string_view text) {
  std::uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the rest, so "1.2.3.4.5" fails on "4.5".
    const std::size_t dot = part < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const auto value = ParseNumber(text.substr(0, dot), 3, 255);
    if (!value) return std::nullopt;
    address = address << 8 | *value;
    text.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  const auto value = ParseNumber(text, 5, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = ParseAddress(text.substr(0, colon));
  const auto port = ParsePort(text.substr(colon + 1));
  if (!address || !port) return std::nullopt;
  return Endpoint{*address, *port};
}

std::string AddressText(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
         std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace peers
