#pragma once

// Names that Windows compares without regard to case (registry keys and
// values, "*.zip" and "packages" on a disc) are folded here as ASCII only:
// the C library's tolower follows the user's locale, and under a Turkish one
// 'I' becomes a dotless i, so "LOBBY.ZIP" would no longer end in ".zip".

#include <string>
#include <string_view>

namespace install {

// 'A' to 'Z' lowered; every other byte, UTF-8 included, stays as it is.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with AsciiLower applied to each byte.
inline std::string AsciiLower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

// True when a and b are equal once both are folded.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace install
