/*
 * Pins the exact text of a request and the reading of replies, without a network or a real clock.
 * The query tests compare whole strings, so field order, encoding and check value are tested
 * together. The draw tests set the time on a fake clock, and the encoding, first-line and reply
 * tests walk tables of inputs and expected results.
 */
#include "velora/web/HighScoreRequest.h"

#include <gtest/gtest.h>

#include "velora/engine/EngineTestFakes.h"
#include "velora/saves/Windows1252.h"

namespace velora {
namespace {

TEST(HighScoreQueryTest, ExampleScoreGivesTheServiceQuery) {
  // 'J' 74 + 'o' 111 + space 32 + 'A' 65 + 'n' 110 + 'n' 110 = 502, and 5000 + 502 + 42 = 5544.
  // The space counts as 32 although it is sent as %20.
  EXPECT_EQ(HighScoreQuery("Jo Ann", 5000, "United States", 42),
            "name=Jo%20Ann&credit=5000&country=United%20States&r=42&c=5544");
}

TEST(HighScoreQueryTest, EmptyNameIsSentBareAndAddsNothing) {
  EXPECT_EQ(NameCharSum(""), 0u);
  EXPECT_EQ(HighScoreQuery("", 1000, "Chad", 7), "name=&credit=1000&country=Chad&r=7&c=1007");
}

TEST(HighScoreQueryTest, AccentsAreSentAsTheirWindows1252Bytes) {
  const std::string name = Utf8ToWindows1252("Zoë");
  const std::string country = Utf8ToWindows1252("Côte d'Ivoire");
  // 'Z' 90 + 'o' 111 + 'ë' 0xEB = 436: the sum is over the bytes that are sent.
  EXPECT_EQ(NameCharSum(name), 436u);
  // 2000 + 436 + 1 = 2437: the country's bytes are encoded but not summed.
  EXPECT_EQ(HighScoreQuery(name, 2000, country, 1),
            "name=Zo%EB&credit=2000&country=C%F4te%20d%27Ivoire&r=1&c=2437");
}

TEST(HighScoreQueryTest, CheckWrapsAroundAt32Bits) {
  // 4,294,967,295 + 65 + 1 is 2^32 + 65, which leaves 65.
  EXPECT_EQ(HighScoreCheck(4'294'967'295u, "A", 1), 65u);
  // The sum 4,394,967,000 less 2^32 (4,294,967,296) leaves 99,999,704.
  EXPECT_EQ(HighScoreCheck(4'294'967'000u, "", 100'000'000), 99'999'704u);
}

TEST(HighScoreQueryTest, AddressJoinsBasePathAndQuery) {
  EXPECT_EQ(HighScoreAddress("https://scores.example", "name=&credit=1"),
            "https://scores.example/velora/sendhigh.php?name=&credit=1");
}

TEST(DrawRequestNumberTest, FollowsTheShuffleGeneratorFromTheClock) {
  FakeEngineClock clock;
  const struct {
    std::uint32_t now;
    std::uint32_t r;
  } cases[] = {
      {0, 1},                   // seed 1: the draw is 0
      {86'399'999, 72'325'564},  // the last millisecond of the day
  };
  for (const auto& c : cases) {
    // The draw reads the clock when it is called, so the time has to be set first.
    clock.now = c.now;
    EXPECT_EQ(DrawRequestNumber(clock), c.r) << c.now;
  }
  // Steps of 999,983 ms sample the day at 87 times, from 0 to 85,998,538, instead of trying all
  // 86,400,000.
  for (std::uint32_t now = 0; now < 86'400'000; now += 999'983) {
    clock.now = now;
    const std::uint32_t r = DrawRequestNumber(clock);
    EXPECT_GE(r, 1u);
    EXPECT_LE(r, 100'000'000u);
  }
}

TEST(EncodeQueryValueTest, KeepsOnlyUnreservedCharacters) {
  // Holds its own length, so the last case can contain a zero byte; read as a plain literal it
  // would end before its first character.
  const struct {
    std::string bytes;
    std::string encoded;
  } cases[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {" ", "%20"},
      {"a&b=c", "a%26b%3Dc"},
      {"100%+?#/", "100%25%2B%3F%23%2F"},
      {"\x80\xFF", "%80%FF"},
      {std::string("\0\n", 2), "%00%0A"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQueryValue(c.bytes), c.encoded) << c.bytes;
}

TEST(FirstLineTest, StopsAtTheFirstCarriageReturn) {
  const struct {
    std::string_view text;
    std::string_view line;
  } cases[] = {
      {"", ""},
      {"OK database", "OK database"},
      {"OK database\r\nmore\r\n", "OK database"},
      {"\r\nOK database", ""},
      {"line\nfeed only", "line\nfeed only"},
  };
  // A lone line feed does not end the line, and a leading CR LF makes it empty.
  for (const auto& c : cases) EXPECT_EQ(FirstLine(c.text), c.line) << c.text;
}

// A different letter case or one trailing space is enough to make a body unknown, and a wrong
// status line outweighs even "OK database".
TEST(JudgeHighScoreReplyTest, EachReplyHasItsTextAndEffect) {
  const struct {
    std::string_view header;
    std::string_view body;
    std::string_view net_info;
    bool enable_send;
    bool saved;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", "OK database", "Highscore saved!", false, true},
      {"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", "OK database\r\nthank you\r\n", "Highscore saved!", false, true},
      {"HTTP/1.1 200 OK\r\n", "ER exist", "Error: Already used", true, false},
      {"HTTP/1.1 200 OK\r\n", "ER false\r\n", "Error: Data invalid", true, false},
      {"HTTP/1.1 200 OK\r\n", "ER undefined", "Error: Old software", true, false},
      // Anything else leaves the line alone and Send disabled.
      {"HTTP/1.1 200 OK\r\n", "ok database", "", false, false},
      {"HTTP/1.1 200 OK\r\n", "OK database ", "", false, false},
      {"HTTP/1.1 200 OK\r\n", "", "", false, false},
      // Only exactly "HTTP/1.1 200 OK" is a reply to read.
      {"HTTP/1.0 200 OK\r\n", "OK database", "Error. Try again later.", true, false},
      {"HTTP/1.1 500 Internal Server Error\r\n", "OK database", "Error. Try again later.", true, false},
      {"HTTP/1.1 200 Ok\r\n", "OK database", "Error. Try again later.", true, false},
      {"", "", "Error. Try again later.", true, false},
  };
  for (const auto& c : cases) {
    const HighScoreVerdict verdict = JudgeHighScoreReply(c.header, c.body);
    // Adds the header and body to a failure message, since the three checks below do not say which
    // row they belong to.
    SCOPED_TRACE(std::string(c.header) + "|" + std::string(c.body));
    EXPECT_EQ(verdict.net_info, c.net_info);
    EXPECT_EQ(verdict.enable_send, c.enable_send);
    EXPECT_EQ(verdict.saved, c.saved);
  }
}

}  // namespace
}  // namespace velora
