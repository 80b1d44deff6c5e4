/*
 * Tries the text as a dotted number first and asks the system resolver only when that gives 0, so
 * a text that parses to a nonzero number costs no look-up.
 */
#include "install/net/ResolveAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace install {
namespace {

bool EndsPart(char c) { return c == '.' || c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::uint32_t ParseDottedNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return 0;
  std::uint32_t value = 0;
  int parts = 0;
  while (parts < 4 && at < text.size()) {
    std::uint32_t part = 0;
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      part = part * 10 + static_cast<std::uint32_t>(text[end] - '0');
      ++end;
    }
    while (end < text.size() && !EndsPart(text[end])) ++end;
    // For "10.20" value is 10 after the first part and 10·256 + 20 = 2580 after the second; the
    // loop below then shifts twice more, which gives 10.20.0.0.
    value = (value << 8) + part;
    ++parts;
    at = end + 1;  // past the character that ended the part
  }
  for (; parts < 4; ++parts) value <<= 8;
  return value;
}

std::uint32_t ResolveAddress(std::string_view text) {
  if (text.empty()) return 0;
  if (const std::uint32_t number = ParseDottedNumber(text); number != 0) return number;
  // getaddrinfo needs a terminating null, which a string_view does not promise.
  const std::string name(text);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 0;
  // The AF_INET hint is what lets the result be read as a sockaddr_in.
  const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return address;
}

}  // namespace install
