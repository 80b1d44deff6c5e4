/*
 * Checks the peer at two levels: first the free functions that judge a query, decode a value and
 * build the list page, then a running peer over real loopback sockets. Requests go through Get or
 * Fetch, or over a bare socket where the connection must stay open while the peer is stopped. The
 * reply is then compared with what the peer recorded in Queries and Scores. Every socket test has
 * its own started peer, so no score passes from one test to another. A send plan has to be set
 * before the request it governs.
 */
#include "peers/highscore/HighScorePeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace highscore_peer {
namespace {

TEST(JudgeQueryTest, ChecksKeysNumbersAndCheck) {
  // The check is credit plus r plus the bytes of the decoded name: "Jo Ann" sums to 502, so 5000 +
  // 502 + 43 = 5545. The rows with r or credit out of range carry a check that would match, so
  // only the range can refuse them. 4294967295 + 1 wraps to 0 in 32 bits, while 4294967296 no
  // longer fits and is refused.
  const struct {
    std::string_view query;
    std::string_view verdict;
  } cases[] = {
      {"name=Jo%20Ann&credit=5000&country=United%20States&r=43&c=5545", "OK database"},
      {"name=Jo%20Ann&credit=5000&country=United%20States&r=43&c=5546", "ER false"},
      {"name=&credit=1000&country=Chad&r=100000000&c=100001000", "OK database"},
      {"name=&credit=1000&country=Chad&r=100000001&c=100001001", "ER false"},
      {"name=&credit=1000&country=Chad&r=0&c=1000", "ER false"},
      {"name=&credit=-1&country=Chad&r=1&c=0", "ER false"},
      {"name=&credit=4294967296&country=Chad&r=1&c=1", "ER false"},
      {"name=&credit=4294967295&country=Chad&r=1&c=0", "OK database"},  // the check wraps
      {"name=Jo&credit=5000&country=Chad&r=1", "ER undefined"},
      {"", "ER undefined"},
  };
  for (const auto& c : cases) {
    Score accepted;
    EXPECT_EQ(JudgeQuery(c.query, &accepted), c.verdict) << c.query;
  }
}

TEST(JudgeQueryTest, AcceptedScoreHoldsTheDecodedBytes) {
  Score accepted;
  // 'Z' 90 + 'o' 111 + 0xEB 235 = 436
  ASSERT_EQ(JudgeQuery("name=Zo%EB&credit=2000&country=C%F4te%20d%27Ivoire&r=1&c=2437", &accepted),
            "OK database");
  // The name stays the single byte 0xEB, not its UTF-8 form, because the check adds up raw bytes.
  EXPECT_EQ(accepted.name, "Zo\xEB");
  EXPECT_EQ(accepted.country, "C\xF4te d'Ivoire");
  EXPECT_EQ(accepted.credit, 2000u);
}

TEST(DecodeQueryValueTest, DecodesEscapesAndLeavesBrokenOnesAlone) {
  // Hex digits count in either case, and an escaped plus stays a plus while a bare one becomes a
  // space.
  EXPECT_EQ(DecodeQueryValue("Jo%20Ann+B%2b"), "Jo Ann B+");
  EXPECT_EQ(DecodeQueryValue("100%"), "100%");
  EXPECT_EQ(DecodeQueryValue("%4"), "%4");
  EXPECT_EQ(DecodeQueryValue("%zz"), "%zz");
}

TEST(ListPageTest, RanksHighestFirstAndEscapesNames) {
  const std::string page = ListPage({{"Ann", 1000, "Chad", 1},
                                     {"<script>alert('x')</script>", 9000, "A&B \"C\"", 2}});
  // The single quotes have to be escaped as well as the angle brackets, or this search finds
  // nothing.
  const std::size_t script = page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;");
  ASSERT_NE(script, std::string::npos);
  EXPECT_LT(script, page.find("Ann"));
  EXPECT_NE(page.find("A&amp;B &quot;C&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

// Talks to the peer over a plain socket, as a browser would.
std::string Fetch(std::uint16_t port, std::string_view request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  std::string reply;
  // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
  // would end the test program. A failed connect or a short send leaves the reply empty.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    for (int waits = 0; waits < 50; ++waits) {  // at most 5 s
      pollfd ready{fd, POLLIN, 0};
      // A quiet 100 ms uses up one of the 50 rounds and the loop tries again.
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      // The peer closes after one reply, so end of stream marks the reply as complete and no
      // Content-Length has to be read.
      if (got <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return reply;
}

std::string Get(std::uint16_t port, std::string_view target) {
  return Fetch(port, "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

class HighScorePeerTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test talks to a peer that did not
  // start.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(peer_.Start(&error)) << error;
  }
  // Default arguments: a free port, so parallel runs do not collide, and scores in memory only.
  // Its destructor stops it after each test.
  HighScorePeer peer_;
};

TEST_F(HighScorePeerTest, SentScoreAppearsEscapedOnTheListPage) {
  const std::string reply =
      Get(peer_.Port(), "/velora/sendhigh.php?name=%3Cb%3EMax&credit=3000&country=Chad&r=9&c=3523");
  EXPECT_EQ(reply.substr(0, reply.find('\r')), "HTTP/1.1 200 OK");
  // The blank line before the verdict pins it to the start of the body, so a match in a header
  // does not count.
  EXPECT_NE(reply.find("\r\n\r\nOK database\r\n"), std::string::npos);

  const std::string list = Get(peer_.Port(), "/velora/highscore.php");
  EXPECT_EQ(list.substr(0, list.find('\r')), "HTTP/1.1 200 OK");
  EXPECT_NE(list.find("<td>&lt;b&gt;Max</td><td>Chad</td><td>3000</td>"), std::string::npos);
  // Queries keeps the text as it was sent, with %3C still escaped, and the list request before
  // this adds nothing to it.
  EXPECT_EQ(peer_.Queries(), std::vector<std::string>{"name=%3Cb%3EMax&credit=3000&country=Chad&r=9&c=3523"});
}

TEST_F(HighScorePeerTest, TheSameScoreIsKeptOnce) {
  const std::string target = "/velora/sendhigh.php?name=Jo%20Ann&credit=5000&country=United%20States&r=42&c=5544";
  EXPECT_NE(Get(peer_.Port(), target).find("\r\n\r\nOK database\r\n"), std::string::npos);
  EXPECT_NE(Get(peer_.Port(), target).find("\r\n\r\nER exist\r\n"), std::string::npos);
  // Another r is another score.
  EXPECT_NE(Get(peer_.Port(), "/velora/sendhigh.php?name=Jo%20Ann&credit=5000&country=United%20States&r=43&c=5545")
                .find("\r\n\r\nOK database\r\n"),
            std::string::npos);
  // Three submissions leave two scores: the repeat was refused, and r alone made the third one
  // new.
  EXPECT_EQ(peer_.Scores().size(), 2u);
}

TEST_F(HighScorePeerTest, ScriptedRefusalKeepsNothing) {
  // The query below is valid, 1000 + 5 = 1005, so without this scripted body it would be answered
  // "OK database" and kept.
  peer_.SetSendPlan({Behaviour::kAnswer, "HTTP/1.0 200 OK", "ER exist\r\n", std::chrono::milliseconds(0)});
  const std::string reply = Get(peer_.Port(), "/velora/sendhigh.php?name=&credit=1000&country=Chad&r=5&c=1005");
  EXPECT_EQ(reply.substr(0, reply.find('\r')), "HTTP/1.0 200 OK");
  EXPECT_NE(reply.find("\r\n\r\nER exist\r\n"), std::string::npos);
  EXPECT_TRUE(peer_.Scores().empty());
}

TEST_F(HighScorePeerTest, ServesTheGamePageAndRefusesTheRest) {
  const struct {
    std::string request;
    std::string status_line;
  } cases[] = {
      {"GET /velora/index.php HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /velora/ HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"POST /velora/sendhigh.php HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
  };
  for (const auto& c : cases) {
    const std::string reply = Fetch(peer_.Port(), c.request);
    EXPECT_EQ(reply.substr(0, reply.find('\r')), c.status_line) << c.request;
  }
  // The POST names sendhigh.php but is turned away by its method, so it is not recorded as a query
  // either.
  EXPECT_TRUE(peer_.Queries().empty());
}

TEST_F(HighScorePeerTest, StopEndsASilentConnection) {
  peer_.SetSendPlan({Behaviour::kNeverAnswer, "", std::nullopt, std::chrono::milliseconds(0)});
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(peer_.Port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /velora/sendhigh.php?name= HTTP/1.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Waits up to 100 x 10 ms for the query to be recorded, so that Stop meets a connection whose
  // request has already been read.
  for (int waits = 0; waits < 100 && peer_.Queries().empty(); ++waits) {
    ::usleep(10'000);
  }
  const auto start = std::chrono::steady_clock::now();
  peer_.Stop();
  // The client still holds its end open, so Stop has to break the silence itself instead of
  // waiting for the client to leave.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  char byte;
  // Zero means an orderly close with no byte sent before it; a reset would give -1.
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "the peer said something or did not close";
  ::close(fd);
}

}  // namespace
}  // namespace highscore_peer
