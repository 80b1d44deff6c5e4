#include "velora/web/SendHighScore.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "velora/saves/Windows1252.h"
#include "velora/web/HighScorePeerTest.h"
#include "velora/web/HighScoreRequest.h"

namespace velora {
namespace {

using highscore_peer::Behaviour;
using highscore_peer::SendPlan;
using namespace std::chrono_literals;

// The request against the real service peer on a port of its own.
class SendHighScoreTest : public HighScorePeerTest {
 protected:
  // Sends a score the way the dialog does and notes when the connect report came.
  HttpGetResult Send(std::string_view name, std::uint32_t credit, std::string_view country,
                     std::uint32_t r, std::chrono::milliseconds timeout = kHighScoreTimeOut) {
    return SendTo(HighScoreAddress(peer_.BaseAddress(), HighScoreQuery(name, credit, country, r)), timeout);
  }

  HttpGetResult SendTo(const std::string& address, std::chrono::milliseconds timeout) {
    connects_ = 0;
    return SendHighScore(address, timeout, [this] { ++connects_; });
  }

  HttpGetResult Scripted(SendPlan plan, std::chrono::milliseconds timeout = kHighScoreTimeOut) {
    peer_.SetSendPlan(std::move(plan));
    return Send("Jo Ann", 5000, "United States", 42, timeout);
  }

  int connects_ = 0;
};

TEST_F(SendHighScoreTest, ExampleScoreIsStoredByTheService) {
  const HttpGetResult result = Send("Jo Ann", 5000, "United States", 42);

  ASSERT_EQ(result.failure, HttpGetResult::Failure::kNone) << result.error;
  EXPECT_EQ(FirstLine(result.header), "HTTP/1.1 200 OK");
  EXPECT_TRUE(JudgeHighScoreReply(result.header, result.body).saved);
  EXPECT_EQ(connects_, 1);
  ASSERT_EQ(peer_.Queries().size(), 1u);
  EXPECT_EQ(peer_.Queries()[0], "name=Jo%20Ann&credit=5000&country=United%20States&r=42&c=5544");
  ASSERT_EQ(peer_.Scores().size(), 1u);
  EXPECT_EQ(peer_.Scores()[0].name, "Jo Ann");
}

TEST_F(SendHighScoreTest, AccentedNameAndCountryArriveAsWindows1252Bytes) {
  const HttpGetResult result =
      Send(Utf8ToWindows1252("Zoë Brontë"), 1000, Utf8ToWindows1252("São Tomé and Príncipe"), 99);

  EXPECT_EQ(JudgeHighScoreReply(result.header, result.body).net_info, "Highscore saved!");
  ASSERT_EQ(peer_.Scores().size(), 1u);
  EXPECT_EQ(peer_.Scores()[0].name, "Zo\xEB Bront\xEB");
  EXPECT_EQ(peer_.Scores()[0].country, "S\xE3o Tom\xE9 and Pr\xEDncipe");
}

TEST_F(SendHighScoreTest, EmptyNameIsAccepted) {
  const HttpGetResult result = Send("", 1000, "Chad", 5);
  EXPECT_EQ(peer_.Queries().at(0), "name=&credit=1000&country=Chad&r=5&c=1005");
  EXPECT_TRUE(JudgeHighScoreReply(result.header, result.body).saved);
}

TEST_F(SendHighScoreTest, SecondSendOfTheSameScoreIsRefused) {
  Send("Jo Ann", 5000, "United States", 42);
  const HttpGetResult again = Send("Jo Ann", 5000, "United States", 42);
  EXPECT_EQ(JudgeHighScoreReply(again.header, again.body).net_info, "Error: Already used");
  EXPECT_EQ(peer_.Scores().size(), 1u);
}

// What the reply means is JudgeHighScoreReply's table; here only that the
// status line and the whole body reach the caller as the service sent them.
TEST_F(SendHighScoreTest, StatusLineAndBodyArriveAsSent) {
  const struct {
    std::string status_line;
    std::string body;
  } cases[] = {
      {"HTTP/1.1 200 OK", "OK database\r\nWelcome to the Hall of Fame\r\n"},
      {"HTTP/1.0 200 OK", "ER exist\r\n"},
      {"HTTP/1.1 503 Service Unavailable", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status_line + " " + c.body);
    const HttpGetResult result = Scripted({Behaviour::kAnswer, c.status_line, c.body, 0ms});
    ASSERT_EQ(result.failure, HttpGetResult::Failure::kNone) << result.error;
    EXPECT_EQ(FirstLine(result.header), c.status_line);
    EXPECT_EQ(result.body, c.body);
  }
}

TEST_F(SendHighScoreTest, PeerThatClosesWithoutReplyGivesAnEmptyReply) {
  const HttpGetResult result = Scripted({Behaviour::kCloseAtOnce, {}, {}, 0ms});
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kNone) << result.error;
  EXPECT_EQ(result.header, "");
  EXPECT_EQ(JudgeHighScoreReply(result.header, result.body).net_info, "Error. Try again later.");
  EXPECT_EQ(peer_.Queries().size(), 1u);
}

TEST_F(SendHighScoreTest, ReplyWithoutAStatusLineIsAnErrorToTryAgain) {
  // The service answers with bare text, not HTTP: there is no status line to read.
  for (const char* first_line : {"OK database", "garbage"}) {
    SCOPED_TRACE(first_line);
    const HttpGetResult result = Scripted({Behaviour::kAnswer, first_line, "OK database\r\n", 0ms});
    ASSERT_EQ(result.failure, HttpGetResult::Failure::kNone) << result.error;
    EXPECT_EQ(result.header, "");
    const HighScoreVerdict verdict = JudgeHighScoreReply(result.header, result.body);
    EXPECT_EQ(verdict.net_info, "Error. Try again later.");
    EXPECT_TRUE(verdict.enable_send);
    EXPECT_FALSE(verdict.saved);
  }
}

TEST_F(SendHighScoreTest, SilentPeerTimesOutAfterTheTimeOut) {
  const auto start = std::chrono::steady_clock::now();
  const HttpGetResult result = Scripted({Behaviour::kNeverAnswer, {}, {}, 0ms}, 300ms);
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kSocket);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  EXPECT_EQ(connects_, 1);  // the connection was made; the answer never came
}

TEST_F(SendHighScoreTest, RefusedPortIsASocketError) {
  const std::string base = peer_.BaseAddress();
  peer_.Stop();
  const HttpGetResult result = SendTo(base + "/velora/sendhigh.php?name=", 2000ms);
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kSocket);
  EXPECT_EQ(connects_, 0);
}

TEST_F(SendHighScoreTest, UnknownHostIsASocketError) {
  const HttpGetResult result = SendTo("http://no-such-host.invalid/velora/sendhigh.php", 2000ms);
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kSocket) << result.error;
  EXPECT_EQ(connects_, 0);
}

TEST_F(SendHighScoreTest, AddressOfAnotherSchemeIsNotFetched) {
  const HttpGetResult result = SendTo("file:///etc/passwd", 2000ms);
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kOther);
  EXPECT_EQ(result.body, "");
}

TEST_F(SendHighScoreTest, ProxyFromTheEnvironmentIsIgnored) {
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    setenv(variable, "http://127.0.0.1:1", 1);
  }
  const HttpGetResult result = Send("Jo Ann", 5000, "United States", 42, 2000ms);
  for (const char* variable : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    unsetenv(variable);
  }
  EXPECT_EQ(result.failure, HttpGetResult::Failure::kNone) << result.error;
  EXPECT_EQ(peer_.Queries().size(), 1u);
}

TEST_F(SendHighScoreTest, EventLoopKeepsTurningAndConnectComesFirst) {
  peer_.SetSendPlan({Behaviour::kAnswer, "HTTP/1.1 200 OK", std::nullopt, 300ms});
  int ticks = 0;
  QTimer painter;
  QObject::connect(&painter, &QTimer::timeout, [&] { ++ticks; });
  painter.start(20);
  std::vector<std::string> seen;
  const HttpGetResult result =
      SendHighScore(HighScoreAddress(peer_.BaseAddress(), HighScoreQuery("Jo Ann", 5000, "United States", 42)),
                    kHighScoreTimeOut, [&] { seen.push_back("connected at tick " + std::to_string(ticks)); });
  seen.push_back("result");

  EXPECT_GE(ticks, 3) << "the caller's timers stopped during the request";
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "result");
  EXPECT_TRUE(JudgeHighScoreReply(result.header, result.body).saved);
}

}  // namespace
}  // namespace velora
