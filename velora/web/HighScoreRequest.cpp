/*
 * Turns a score into the address of a request and the service's reply into what the dialog does
 * next. HighScoreQuery takes r, drawn beforehand, encodes the texts and appends the check value;
 * HighScoreAddress then puts the base address and path in front. JudgeHighScoreReply reads the
 * status line and the first line of the body. No function here keeps state between calls.
 */
#include "velora/web/HighScoreRequest.h"

#include <array>

#include "velora/engine/EngineClock.h"
#include "velora/engine/GameRandom.h"

namespace velora {
namespace {

struct KnownReply {
  std::string_view body_line;  // the first line of the service's body
  HighScoreVerdict verdict;
};

constexpr std::array<KnownReply, 4> kKnownReplies = {{
    {"OK database", {"Highscore saved!", false, true}},
    {"ER exist", {"Error: Already used", true, false}},
    {"ER false", {"Error: Data invalid", true, false}},
    {"ER undefined", {"Error: Old software", true, false}},
}};

bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

}  // namespace

std::uint32_t DrawRequestNumber(const EngineClock& clock) {
  // The shuffle's generator, reseeded from the clock.
  GameRandom random;
  // The seed is the clock's value alone, so two draws within the same millisecond give the same r.
  random.Seed(clock.MillisecondsOfDayUtc());
  return random.DrawBelow(kRequestNumberRange) + 1;
}

std::string EncodeQueryValue(std::string_view bytes) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      // The index must come from the unsigned byte: 0xEB gives E, then B, while a negative char
      // would index outside the digits.
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

std::uint32_t NameCharSum(std::string_view name) {
  std::uint32_t sum = 0;
  for (const char c : name) sum += static_cast<unsigned char>(c);
  return sum;
}

std::uint32_t HighScoreCheck(std::uint32_t credit, std::string_view name, std::uint32_t r) {
  // Unsigned arithmetic wraps, which is the modulo the service expects.
  return credit + NameCharSum(name) + r;
}

std::string_view FirstLine(std::string_view text) {
  return text.substr(0, text.find('\r'));
}

std::string HighScoreQuery(std::string_view name, std::uint32_t credit, std::string_view country,
                           std::uint32_t r) {
  // The check is taken over the raw name, not its encoded form, and leaves the country out: "Jo
  // Ann" sums to 502, so credit 5000 and r 42 give c=5544.
  return "name=" + EncodeQueryValue(name) + "&credit=" + std::to_string(credit) +
         "&country=" + EncodeQueryValue(country) + "&r=" + std::to_string(r) +
         "&c=" + std::to_string(HighScoreCheck(credit, name, r));
}

std::string HighScoreAddress(std::string_view base, std::string_view query) {
  std::string address(base);
  address += kSendPath;
  address += '?';
  address += query;
  return address;
}

HighScoreVerdict JudgeHighScoreReply(std::string_view header, std::string_view body) {
  // The status goes first, so "OK database" under a 500 status does not count as saved.
  if (FirstLine(header) != kServiceStatusLine) return {kNetTryLater, true, false};
  const std::string_view line = FirstLine(body);
  for (const KnownReply& reply : kKnownReplies) {
    if (line == reply.body_line) return reply.verdict;
  }
  return {};
}

}  // namespace velora
