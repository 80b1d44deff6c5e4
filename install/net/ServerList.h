#pragma once

// A list of four servers that a client walks when it starts: the locators
// from the installer's resources, or the casino servers the locator named.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace install {

// One server. An address of 0 stands for no server.
struct ServerEntry {
  std::uint32_t address = 0;  // host-order IPv4 number: a.b.c.d is a·2^24 + b·2^16 + c·2^8 + d
  std::uint32_t port = 0;

  bool operator==(const ServerEntry&) const = default;
};

using ServerList = std::array<ServerEntry, 4>;

// Added to a list's port for the server a client talks to.
inline constexpr std::uint32_t kLocatorPortOffset = 0;
inline constexpr std::uint32_t kPackageServerPortOffset = 2052;

// "a.b.c.d:port" of a server, its port raised by portOffset.
inline std::string ServerText(const ServerEntry& server, std::uint32_t portOffset = 0) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((server.address >> shift) & 255u) + (shift > 0 ? "." : "");
  }
  return text + ":" + std::to_string(server.port + portOffset);
}

// The servers of a list that are set, as ServerText, separated by ", ";
// one that appears twice is named once.
inline std::string ServerListText(const ServerList& list, std::uint32_t portOffset = 0) {
  std::string text;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].address == 0) continue;
    bool named = false;
    for (std::size_t j = 0; j < i; ++j) named = named || list[j] == list[i];
    if (!named) text += (text.empty() ? "" : ", ") + ServerText(list[i], portOffset);
  }
  return text;
}

// The position after position in a list, 3 going back to 0.
constexpr std::size_t NextListPosition(std::size_t position) { return (position + 1) % 4; }

}  // namespace install
