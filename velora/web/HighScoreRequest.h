#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class EngineClock;

// The high-score service's request and replies, free of any transport: how a
// score becomes the query of sendhigh.php, and what the dialog does with the
// header and body that come back. Names and countries are Windows-1252 bytes.

namespace velora {

// Texts the dialog shows in its network line.
inline constexpr std::string_view kNetConnecting = "Connecting...";
inline constexpr std::string_view kNetConnected = "Connected...";
inline constexpr std::string_view kNetTimedOut = "Connection Timed out";
inline constexpr std::string_view kNetTryLater = "Error. Try again later.";

// The only status line the service answers with when it read the request.
inline constexpr std::string_view kServiceStatusLine = "HTTP/1.1 200 OK";

// Path of the request, of the list page and of the game's page under the base address.
inline constexpr std::string_view kSendPath = "/velora/sendhigh.php";
inline constexpr std::string_view kListPath = "/velora/highscore.php";
inline constexpr std::string_view kIndexPath = "/velora/index.php";

// r is drawn from 1 to this number.
inline constexpr std::uint32_t kRequestNumberRange = 100'000'000;

// Draws r from 1 to 100,000,000 with the game's card generator, reseeded from
// the clock exactly as at the start of a shuffle pass.
std::uint32_t DrawRequestNumber(const EngineClock& clock);

// Percent-encodes bytes for the query: ASCII letters, digits and - . _ ~ stay,
// every other byte becomes "%" and two upper-case hexadecimal digits.
std::string EncodeQueryValue(std::string_view bytes);

// The sum of the byte values (0 to 255) of a name, spaces included.
std::uint32_t NameCharSum(std::string_view name);

// The check value the service recomputes: credit + NameCharSum(name) + r,
// modulo 2^32.
std::uint32_t HighScoreCheck(std::uint32_t credit, std::string_view name, std::uint32_t r);

// The text up to, not including, its first carriage return; all of it when it
// has none.
std::string_view FirstLine(std::string_view text);

// The query of a request, "name=...&credit=...&country=...&r=...&c=...".
std::string HighScoreQuery(std::string_view name, std::uint32_t credit, std::string_view country,
                           std::uint32_t r);

// The full address of a request: base + "/velora/sendhigh.php?" + query.
std::string HighScoreAddress(std::string_view base, std::string_view query);

// What the dialog makes of a reply to a request.
struct HighScoreVerdict {
  std::string_view net_info;  // the new network line; empty leaves the line as it is
  bool enable_send = false;   // the player may send again
  bool saved = false;         // the service stored the score: the game ends here
};

// Judges the raw header (status line first) and body of a reply. Anything but
// exactly "HTTP/1.1 200 OK" is an error to try again; the body's first line,
// compared exactly, says whether the score was stored or why not. An unknown
// body changes nothing and leaves Send disabled.
HighScoreVerdict JudgeHighScoreReply(std::string_view header, std::string_view body);

}  // namespace velora
