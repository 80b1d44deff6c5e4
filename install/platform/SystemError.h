#pragma once

// The installer's system texts stay as they are; what failed and why the
// operating system refused it go on a second line, so a user (or the log of
// the unattended mode) sees the file or address and the reason.

#include <cstring>
#include <string>
#include <string_view>

namespace install {

// `text`, then "\r\n", `what` (a file, a folder, an address), ": " and the
// system's words for errno value `error` (strerror).
inline std::string WithSystemReason(std::string_view text, std::string_view what, int error) {
  return std::string(text) + "\r\n" + std::string(what) + ": " + std::strerror(error);
}

}  // namespace install
