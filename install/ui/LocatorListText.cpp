/*
 * Turns two string-table texts into the fixed-size server list. Numbers cuts a text into a flat
 * run of 32-bit values; the address parser packs them four at a time, the port parser takes them
 * singly, and ParseLocatorList pairs both results by index. Malformed text raises no error and
 * shows up as zeros or regrouped numbers.
 */
#include "install/ui/LocatorListText.h"

#include <vector>

namespace install {
namespace {

// The string-table entry is loaded into a buffer of 255 characters.
constexpr std::size_t kEntryLimit = 254;

bool IsSeparator(char c) { return c == '.' || c == ',' || c == ';' || c == ' '; }

// A piece's leading decimal number (an optional sign, then digits), in
// 32-bit arithmetic that wraps; 0 when it starts with no digit.
std::uint32_t LeadingNumber(std::string_view piece) {
  std::size_t at = 0;
  bool negative = false;
  if (at < piece.size() && (piece[at] == '-' || piece[at] == '+')) negative = piece[at++] == '-';
  std::uint32_t value = 0;
  for (; at < piece.size() && piece[at] >= '0' && piece[at] <= '9'; ++at)
    value = value * 10 + static_cast<std::uint32_t>(piece[at] - '0');
  // The unsigned negation wraps: "-1" gives 4294967295, which fills an address byte with 255.
  return negative ? 0u - value : value;
}

std::vector<std::uint32_t> Numbers(std::string_view text) {
  text = text.substr(0, kEntryLimit);
  std::vector<std::uint32_t> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && IsSeparator(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !IsSeparator(text[at])) ++at;
    // Separators at the end of the text leave an empty piece, which must not count as a number 0.
    if (at > start) numbers.push_back(LeadingNumber(text.substr(start, at - start)));
  }
  return numbers;
}

}  // namespace

ServerAddresses ParseLocatorAddresses(std::string_view text) {
  ServerAddresses addresses{};
  const std::vector<std::uint32_t> numbers = Numbers(text);
  // entry * 4 + 3 is the last index a group needs: with 7 numbers, entry 1 needs index 7, so the
  // loop stops and that address stays 0.
  for (std::size_t entry = 0; entry < addresses.size() && entry * 4 + 3 < numbers.size(); ++entry) {
    const std::uint32_t* n = &numbers[entry * 4];
    addresses[entry] = (n[0] << 24) | ((n[1] & 255) << 16) | ((n[2] & 255) << 8) | (n[3] & 255);
  }
  return addresses;
}

ServerPorts ParseLocatorPorts(std::string_view text) {
  ServerPorts ports{};
  const std::vector<std::uint32_t> numbers = Numbers(text);
  for (std::size_t entry = 0; entry < ports.size() && entry < numbers.size(); ++entry)
    ports[entry] = numbers[entry];
  return ports;
}

ServerList ParseLocatorList(std::string_view addresses, std::string_view ports) {
  const ServerAddresses parsedAddresses = ParseLocatorAddresses(addresses);
  const ServerPorts parsedPorts = ParseLocatorPorts(ports);
  ServerList list;
  for (std::size_t entry = 0; entry < list.size(); ++entry) list[entry] = {parsedAddresses[entry], parsedPorts[entry]};
  return list;
}

}  // namespace install
