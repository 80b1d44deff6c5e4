#pragma once

// The locator servers as the string table gives them: entry 1 holds up to
// four dotted IPv4 addresses, entry 2 one port per address. Plain C++.

#include <array>
#include <cstdint>
#include <string_view>

#include "install/net/ServerList.h"

namespace install {

// Four host-order IPv4 addresses (a.b.c.d is a*2^24 + b*2^16 + c*2^8 + d)
// and their ports; 0 marks an empty entry.
using ServerAddresses = std::array<std::uint32_t, 4>;
using ServerPorts = std::array<std::uint32_t, 4>;

// Splits `text` into numbers at every '.', ',', ';' and blank (empty pieces
// are skipped; a piece counts as its leading decimal number, 0 without one)
// and takes them four at a time: a, b, c, d become
// (a << 24) | ((b & 255) << 16) | ((c & 255) << 8) | (d & 255) in 32-bit
// arithmetic, so only the low 8 bits of a survive. At most four addresses;
// further groups and an incomplete last group are ignored, and entries not
// filled stay 0. Only the first 254 characters are read.
ServerAddresses ParseLocatorAddresses(std::string_view text);

// Splits `text` the same way and takes each number as a port, at most four.
ServerPorts ParseLocatorPorts(std::string_view text);

// The locator list from the texts of entries 1 and 2.
ServerList ParseLocatorList(std::string_view addresses, std::string_view ports);

}  // namespace install
