/*
 * Tests the locator client against a loopback listener whose side of the conversation is written
 * byte for byte, so split, malformed and missing replies can be set up exactly. LocatorRun ties
 * the parts together: StartAndAccept takes the client's request, Answer writes the reply and turns
 * the event loop, and the tests then compare the recorded reports, the casino list and the list
 * position. The waits after a first report are there to catch a second one. Unreachable locators
 * and the reading of addresses are tested without LocatorRun.
 */
#include "install/net/ServerLocator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <string>
#include <vector>

#include "install/net/NetTestSupport.h"
#include "install/net/ResolveAddress.h"

namespace install {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::RecordingReport;
using testing::RunFor;
using testing::RunUntil;
using testing::Socket;
using testing::kLoopback;
using Lines = std::vector<std::string>;

// Host-order number with a in the top byte: Ip(10, 20, 0, 0) is 0x0A140000.
constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// Four bytes, lowest first, as the numbers stand in a locator reply: 7000 is 0x1B58 and becomes 58
// 1B 00 00.
Bytes Number(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A locator reply with its length byte filled in.
Bytes Reply(std::uint32_t namedPort, std::uint32_t first, std::uint32_t firstPort, const std::vector<std::string>& names,
            int count = -1) {
  // The length byte is a placeholder until the whole reply is built; 'C' is the type. Three
  // numbers of 4 bytes and the name count follow, so a reply without names is 2 + 12 + 1 = 15
  // bytes long.
  Bytes reply = {0, 'C'};
  for (std::uint32_t value : {namedPort, first, firstPort}) {
    const Bytes number = Number(value);
    reply.insert(reply.end(), number.begin(), number.end());
  }
  // A negative count stands for the true number of names; any other value is written as given,
  // whatever names follow.
  reply.push_back(static_cast<std::uint8_t>(count < 0 ? names.size() : static_cast<std::size_t>(count)));
  for (const std::string& name : names) {
    reply.push_back(static_cast<std::uint8_t>(name.size()));
    reply.insert(reply.end(), name.begin(), name.end());
  }
  // One byte cannot hold more than 255. Names of 250 and 1 characters make 15 + 251 + 2 = 268
  // bytes, so that reply claims 255 and its names run past its own end.
  reply[0] = static_cast<std::uint8_t>(std::min<std::size_t>(reply.size(), 255));
  return reply;
}

// bytes cut into pieces at the offsets given.
std::vector<Bytes> Split(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  std::vector<Bytes> pieces;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    from = cut;
  }
  pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
  return pieces;
}

// Casino entries the reply does not write must keep these.
const ServerList kUntouched = {{{1, 11}, {2, 22}, {3, 33}, {4, 44}}};

// A locator client whose locators are all one loopback listener, with the
// peer side of each connection it makes.
struct LocatorRun {
  // The order of the members matters: they are built from top to bottom, so the listener has its
  // port before locators is filled, and the lists and the report exist before locator refers to
  // them. They are destroyed in reverse, so they also outlive it.
  Listener listener;
  ServerList locators;
  ServerList casinos = kUntouched;
  RecordingReport report;
  ServerLocator locator;
  Socket peer;

  explicit LocatorRun(const std::string& brand = "Coralbay")
      : locators(Everywhere(listener.port())), locator(locators, casinos, brand, report) {}

  // TestApplication is called here because this runs while locators is being filled, before the
  // locator client and its timer are built.
  static ServerList Everywhere(std::uint32_t port) {
    testing::TestApplication();
    return {{{kLoopback, port}, {kLoopback, port}, {kLoopback, port}, {kLoopback, port}}};
  }

  // Starts and accepts the connection; returns the request the peer read.
  Bytes StartAndAccept() {
    locator.Start();
    peer = listener.Accept();
    EXPECT_TRUE(peer.valid());
    EXPECT_TRUE(RunUntil([&] { return peer.Readable(); }));
    const Bytes head = peer.Read(1);
    // Without a first byte there is no length to read, and head[0] would be out of range.
    if (head.empty()) return head;
    Bytes request = head;
    // The length byte counts itself, so one byte less is still to come.
    const Bytes rest = peer.Read(head[0] - 1u);
    request.insert(request.end(), rest.begin(), rest.end());
    return request;
  }

  // Writes bytes and turns the event loop until the first report and a
  // little beyond, so a second report would show.
  void Answer(const std::vector<Bytes>& writes) {
    for (std::size_t i = 0; i < writes.size(); ++i) {
      ASSERT_TRUE(peer.Write(writes[i]));
      // The pause lets the client take each piece on its own instead of finding them all joined in
      // one read.
      if (i + 1 < writes.size()) RunFor(30ms);
    }
    RunUntil([&] { return !report.lines.empty(); });
    RunFor(30ms);
  }
};

// The request is length, type, the bytes 1 and 0, the brand's length and the brand: 5 + 8 = 13
// bytes for "Coralbay". A brand of 300 is cut to 250, which makes 5 + 250 = 255, the most a length
// byte can say.
TEST(ServerLocatorTest, RequestCarriesTheBrand) {
  LocatorRun run;
  const Bytes expected = {13, 'C', 1, 0, 8, 'C', 'o', 'r', 'a', 'l', 'b', 'a', 'y'};
  EXPECT_EQ(run.StartAndAccept(), expected);

  LocatorRun longBrand(std::string(300, 'b'));
  const Bytes request = longBrand.StartAndAccept();
  ASSERT_EQ(request.size(), 255u);
  EXPECT_EQ(request[4], 250);
}

// Each case writes one or more pieces to a fresh client and compares the reports and all four
// entries. Entries the reply has no address for must keep their values from kUntouched, which
// tells an entry left alone from one set to 0.
TEST(ServerLocatorTest, ReplyFillsTheCasinoList) {
  const std::string sixty = "10.0.0.1" + std::string(52, 'x');  // resolves from its first 59 characters
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    Lines lines;
    ServerList casinos;
  };
  const Case cases[] = {
      {"first address 0 and two names",
       {Reply(7000, 0, 0, {"10.0.0.1", "10.0.0.2"})},
       {"done"},
       {{{Ip(10, 0, 0, 1), 7000}, {Ip(10, 0, 0, 2), 7000}, kUntouched[2], kUntouched[3]}}},
      {"first address and five names",
       {Reply(7000, Ip(192, 168, 1, 9), 8000, {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"})},
       {"done"},
       {{{Ip(192, 168, 1, 9), 8000}, {Ip(10, 0, 0, 1), 7000}, {Ip(10, 0, 0, 2), 7000}, {Ip(10, 0, 0, 3), 7000}}}},
      {"a 60-character name, skipped by its full length",
       {Reply(7000, 0, 0, {sixty, "10.0.0.2"})},
       {"done"},
       {{{Ip(10, 0, 0, 1), 7000}, {Ip(10, 0, 0, 2), 7000}, kUntouched[2], kUntouched[3]}}},
      {"short forms and a host name",
       {Reply(7000, 0, 0, {"10.20", "localhost"})},
       {"done"},
       {{{Ip(10, 20, 0, 0), 7000}, {Ip(127, 0, 0, 1), 7000}, kUntouched[2], kUntouched[3]}}},
      {"only the first address", {Reply(7000, Ip(10, 1, 1, 1), 8000, {})}, {"done"},
       {{{Ip(10, 1, 1, 1), 8000}, kUntouched[1], kUntouched[2], kUntouched[3]}}},
      {"count 0 and first address 0", {Reply(7000, 0, 0, {})},
       {"retry: Communication error.  Could not find casino address."}, kUntouched},
      {"split over three writes", Split(Reply(7000, 0, 0, {"1.2.3.4", "5.6"}), {3, 20}),
       {"done"},
       {{{Ip(1, 2, 3, 4), 7000}, {Ip(5, 6, 0, 0), 7000}, kUntouched[2], kUntouched[3]}}},
      {"glued to extra bytes, then a second reply",
       {[] {
          Bytes glued = Reply(7000, 0, 0, {"10.0.0.1"});
          glued.insert(glued.end(), {3, 'E', 1});
          return glued;
        }(),
        Reply(7000, 0, 0, {"10.9.9.9"})},
       {"done"},
       {{{Ip(10, 0, 0, 1), 7000}, kUntouched[1], kUntouched[2], kUntouched[3]}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocatorRun run;
    run.StartAndAccept();
    run.Answer(c.writes);
    EXPECT_EQ(run.report.lines, c.lines);
    // Compared field by field, so a failure names the entry and shows the numbers.
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(run.casinos[i].address, c.casinos[i].address) << "entry " << i;
      EXPECT_EQ(run.casinos[i].port, c.casinos[i].port) << "entry " << i;
    }
  }
}

// Each reply here ends the attempt without a casino list. Codes 1 and 4 are final and the rest are
// retried. The cases of odd length show that an error reply counts only when exactly its 3 bytes
// are there: with a fourth byte, code 1 is no longer recognized.
TEST(ServerLocatorTest, ErrorRepliesAndBrokenConversationsAreReportedOnce) {
  struct Case {
    const char* what;
    Bytes reply;
    bool closeAfter;  // the peer closes right after its reply
    std::string line;
  };
  const Case cases[] = {
      {"code 1", {3, 'E', 1}, true, "fail: Could not find casino address."},
      {"code 2", {3, 'E', 2}, true, "retry: Error in data sent to server."},
      {"code 3", {3, 'E', 3}, true, "retry: Error received from server."},
      {"code 4", {3, 'E', 4}, true, "fail: Error sending data to server."},
      {"code 0xAB", {3, 'E', 0xAB}, false, "retry: Unrecognized server error (ab)"},
      {"a 4-byte error reply", {4, 'E', 1, 0}, false, "retry: Unrecognized server error."},
      {"an error reply glued to a byte", {3, 'E', 1, 0}, false, "retry: Unrecognized server error."},
      {"an error reply of length 2", {2, 'E', 1}, false, "retry: Communication error."},
      {"a reply of another type", {3, 'X', 1}, false, "retry: Communication error."},
      {"a reply whose names run past 255 bytes", Reply(1, 0, 0, {std::string(250, 'a'), "b"}), false,
       "retry: Communication error."},
      {"a close without a reply", {}, true, "retry: Communication error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LocatorRun run;
    run.StartAndAccept();
    // An empty reply stands for a peer that closes without a word, so nothing is written.
    if (!c.reply.empty()) {
      ASSERT_TRUE(run.peer.Write(c.reply));
    }
    if (c.closeAfter) run.peer.Close();
    ASSERT_TRUE(RunUntil([&] { return !run.report.lines.empty(); }));
    run.peer.Close();  // a later close reports nothing more
    RunFor(50ms);
    EXPECT_EQ(run.report.lines, Lines{c.line});
    // A retry moves on from locator 0 to 1; a final error leaves the position where it was.
    EXPECT_EQ(run.locator.position(), c.line.starts_with("retry") ? 1u : 0u);
    EXPECT_EQ(run.casinos, kUntouched);
  }
}

// All four locators are the same listener, so it is position() that shows the move to the next
// one. The retry takes it from 0 to 1 and the completed second attempt keeps it there.
TEST(ServerLocatorTest, NextStartAfterARetryAsksTheNextLocatorAndTakesItsReply) {
  LocatorRun run;
  run.StartAndAccept();
  run.Answer({{3, 'E', 2}});
  ASSERT_EQ(run.report.lines, Lines{"retry: Error in data sent to server."});
  // Ends the first connection, so the next Start makes a new one for the listener to accept.
  run.locator.Disconnect();
  run.StartAndAccept();
  // lines already holds the retry, so the wait for a first report inside Answer is met from the
  // start; the short run after it is what carries this reply.
  run.Answer({Reply(7000, 0, 0, {"10.0.0.1"})});
  EXPECT_EQ(run.report.lines, (Lines{"retry: Error in data sent to server.", "done"}));
  EXPECT_EQ(run.casinos[0].address, Ip(10, 0, 0, 1));
  EXPECT_EQ(run.locator.position(), 1u);
}

// Three clients with a time-out of 50 ms: one gets no reply, one gets only the beginning of a
// reply, and one is disconnected before the time-out. The first two must report once, the last not
// at all. The waits of 150 ms leave room for the timer to fire again if it were not a single shot.
TEST(ServerLocatorTest, ASilentLocatorIsACommunicationErrorOnce) {
  LocatorRun run;
  run.locator.SetReplyTimeout(50ms);
  run.StartAndAccept();
  ASSERT_TRUE(RunUntil([&] { return !run.report.lines.empty(); }));
  RunFor(150ms);
  EXPECT_EQ(run.report.lines, Lines{"retry: Communication error."});

  LocatorRun halfAReply;  // the head of a reply, then nothing
  halfAReply.locator.SetReplyTimeout(50ms);
  halfAReply.StartAndAccept();
  // The length byte promises 24 bytes and only 5 come, so the client keeps waiting for the rest
  // until the time-out, counted from these bytes.
  ASSERT_TRUE(halfAReply.peer.Write(Bytes{24, 'C', 1, 2, 3}));
  ASSERT_TRUE(RunUntil([&] { return !halfAReply.report.lines.empty(); }));
  RunFor(150ms);
  EXPECT_EQ(halfAReply.report.lines, Lines{"retry: Communication error."});

  LocatorRun closed;
  closed.locator.SetReplyTimeout(50ms);
  closed.StartAndAccept();
  // No report has stopped the reply timer at this point, so it is the check for a socket in its
  // handler that keeps the time-out quiet.
  closed.locator.Disconnect();  // as the dialog does on cancel
  RunFor(150ms);
  EXPECT_TRUE(closed.report.lines.empty());
}

// No conversation begins in these cases, so the reports come from the connect step alone. They
// cover an address that cannot be tried, a port that refuses and a connect that gets no answer.
TEST(ServerLocatorTest, UnreachableLocatorsAreOneReportPerStart) {
  testing::TestApplication();
  Listener full(0);  // backlog 0 and one connection queued: later connects stay pending
  // Must live to the end of the test: it holds the listener's one place in the queue, and the last
  // case depends on that place being taken.
  const Socket queued = testing::ConnectTo(full.port());
  struct Case {
    const char* what;
    ServerList locators;
    std::string line;
  };
  const std::uint16_t refusing = testing::RefusingPort();
  // The server tried and the system's reason on a second line.
  const Case cases[] = {
      {"all entries 0", {}, "retry: Unable to establish connection.\r\n0.0.0.0:0: " + std::string(std::strerror(EADDRNOTAVAIL))},
      {"a refused port", {{{kLoopback, refusing}}},
       "retry: Unable to establish connection.\r\n127.0.0.1:" + std::to_string(refusing) + ": " +
           std::strerror(ECONNREFUSED)},
      {"a connect that stays pending", {{{kLoopback, full.port()}}}, "retry: Timed out waiting to connect to server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerList casinos = kUntouched;
    RecordingReport report;
    ServerLocator locator(c.locators, casinos, "Coralbay", report);
    // Only the pending connect needs this; the other cases fail with an error of their own.
    locator.SetConnectTimeout(50ms);
    locator.Start();
    ASSERT_TRUE(RunUntil([&] { return !report.lines.empty(); }));
    RunFor(150ms);
    EXPECT_EQ(report.lines, Lines{c.line});
    // One report moves the position by one, from 0 to 1, also when several entries of the list are
    // unusable.
    EXPECT_EQ(locator.position(), 1u);
  }
}

TEST(ResolveAddressTest, DottedNumbersAndHostNames) {
  struct Case {
    const char* text;
    std::uint32_t address;
  };
  const Case cases[] = {
      {"", 0},
      {"10.1.2.3", Ip(10, 1, 2, 3)},
      {" \t10.1.2.3", Ip(10, 1, 2, 3)},
      {"10.1.2.3.4", Ip(10, 1, 2, 3)},
      {"10.20", Ip(10, 20, 0, 0)},
      {"10", Ip(10, 0, 0, 0)},
      {"10.1.2", Ip(10, 1, 2, 0)},
      {"10 1\t2\n3", Ip(10, 1, 2, 3)},
      {"10x.1y.2.3z", Ip(10, 1, 2, 3)},
      {"0.0.0.0", 0},
      {"localhost", Ip(127, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ResolveAddress(c.text), c.address);
  }
  // No leading digits make a part of 0, and this 0 is what sends "localhost" on to the look-up in
  // the case above.
  EXPECT_EQ(ParseDottedNumber("localhost"), 0u);
}

}  // namespace
}  // namespace install
