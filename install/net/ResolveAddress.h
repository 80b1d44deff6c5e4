#pragma once

// Turns a named address from the locator's reply into a host-order IPv4
// number (a.b.c.d is a·2^24 + b·2^16 + c·2^8 + d).

#include <cstdint>
#include <string_view>

namespace install {

// Reads text as up to four numbers: leading blanks and tabs are skipped, each
// part runs to the next '.', blank, tab or newline, and counts by its leading
// decimal digits (0 without any). Each part shifts the value left by 8 bits
// and adds itself; missing parts shift it on, so "a.b" is a·2^24 + b·2^16.
std::uint32_t ParseDottedNumber(std::string_view text);

// The dotted number of text when it is not 0; otherwise the first IPv4
// address a host-name look-up finds for it (this waits for the resolver).
// 0 for an empty text and for a name that does not resolve.
std::uint32_t ResolveAddress(std::string_view text);

}  // namespace install
