#pragma once

// Text from a client as a peer's log line shows it: whatever a client sends
// (a brand, a package or file name) cannot break the line or forge another.

#include <string>
#include <string_view>

namespace peers {

// `text` with printable ASCII kept and every other byte, the backslash and
// the double quote written as \xHH (lower-case hex).
std::string Printable(std::string_view text);

}  // namespace peers
