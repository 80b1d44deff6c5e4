#include "peers/common/EventLoop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "peers/common/ServerLimits.h"
#include "peers/common/StopSignals.h"
#include "peers/common/TestSupport.h"

namespace peers {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::RawClient;
using testing::ServerThread;
using testing::ToBytes;

// Echoes every byte back; "q" makes it close after the echo, "!" closes at
// once, "s" starts a stream of `streamBytes` counting bytes.
class EchoSession : public Session {
 public:
  explicit EchoSession(std::size_t streamBytes) : streamBytes_(streamBytes) {}
  void OnInput(Link& link) override {
    const auto input = link.Input();
    const Bytes bytes(input.begin(), input.end());
    link.Consume(bytes.size());
    for (const std::uint8_t byte : bytes) {
      if (byte == '!') return link.CloseNow();
      if (byte == 's') streaming_ = true;
    }
    link.Send(bytes);
    if (bytes.back() == 'q') link.CloseAfterSending();
  }
  void OnOutputRoom(Link& link) override {
    // Queues at most 4 KiB per call and only while there is room, as a
    // real session does.
    while (streaming_ && sent_ < streamBytes_ && link.HasRoom()) {
      Bytes chunk(std::min<std::size_t>(4096, streamBytes_ - sent_));
      for (auto& byte : chunk) byte = static_cast<std::uint8_t>(sent_++ % 251);
      link.Send(chunk);
      EXPECT_LE(link.Queued(), Link::kOutputHighWater + 4096);
    }
  }

 private:
  std::size_t streamBytes_;
  std::size_t sent_ = 0;
  bool streaming_ = false;
};

struct EchoServer {
  explicit EchoServer(EventLoopOptions options = {}, std::size_t streamBytes = 0)
      : loop(std::move(options), [streamBytes](Link&) { return std::make_unique<EchoSession>(streamBytes); }) {
    std::string error;
    EXPECT_TRUE(loop.Listen(Endpoint{0x7F000001, 0}, &error)) << error;
  }
  std::uint16_t port() const { return loop.Listening().port; }
  EventLoop loop;
};

TEST(EventLoopTest, ServesManyClientsAtOnce) {
  EchoServer server;
  ServerThread thread(server.loop);
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    ASSERT_TRUE(clients.back()->connected());
  }
  for (int i = 0; i < 40; ++i) clients[i]->Send(testing::ToBytes("client " + std::to_string(i)));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(clients[i]->Read(7 + std::to_string(i).size()), testing::ToBytes("client " + std::to_string(i)));
}

TEST(EventLoopTest, ClosesAsTheSessionAsks) {
  EchoServer server;
  ServerThread thread(server.loop);
  RawClient afterSending(server.port());
  afterSending.Send(testing::ToBytes("bye q"));
  EXPECT_EQ(afterSending.ReadToEnd(), testing::ToBytes("bye q"));
  EXPECT_TRUE(afterSending.closed());

  RawClient atOnce(server.port());
  atOnce.Send(testing::ToBytes("dropped!"));
  EXPECT_EQ(atOnce.ReadToEnd(), Bytes{});
  EXPECT_TRUE(atOnce.closed());
}

TEST(EventLoopTest, StreamsMoreThanTheQueueHoldsToASlowReader) {
  constexpr std::size_t kTotal = 3 * 1024 * 1024;
  EchoServer server({}, kTotal);
  ServerThread thread(server.loop);
  RawClient client(server.port());
  client.Send(testing::ToBytes("s"));
  const Bytes got = client.Read(1 + kTotal);
  ASSERT_EQ(got.size(), 1 + kTotal);
  for (std::size_t i = 0; i < kTotal; ++i) {
    if (got[1 + i] != i % 251) FAIL() << "byte " << i;
  }
}

// Answers "m" with a reply made of every kind of piece the queue holds:
// copied bytes, a buffer handed over, views of shared bytes, split over
// pieces in ways that a gathered write must join in order.
class MixedSession : public Session {
 public:
  explicit MixedSession(SharedBytes shared) : shared_(std::move(shared)) {}
  void OnInput(Link& link) override {
    link.Consume(link.Input().size());
    link.Send(ToBytes("<"));
    Bytes moved(100'000);
    std::iota(moved.begin(), moved.end(), std::uint8_t{0});
    link.Send(std::move(moved));
    link.Send(shared_.Slice(0, 10));
    link.Send(ToBytes("|"));
    link.Send(shared_.Slice(10, shared_.size() - 10));
    link.Send(SharedBytes{});  // nothing
    link.Send(ToBytes(">"));
  }

 private:
  SharedBytes shared_;
};

TEST(EventLoopTest, QueuedPiecesOfEveryKindGoOutInOrder) {
  Bytes text = ToBytes("shared bytes, written from where they are kept");
  const SharedBytes shared = SharedBytes::Own(text);
  Bytes expected = ToBytes("<");
  for (std::size_t i = 0; i < 100'000; ++i) expected.push_back(static_cast<std::uint8_t>(i));
  expected.insert(expected.end(), text.begin(), text.begin() + 10);
  expected.push_back('|');
  expected.insert(expected.end(), text.begin() + 10, text.end());
  expected.push_back('>');
  for (const std::size_t split : {std::size_t{0}, std::size_t{7}, std::size_t{4096}}) {
    EventLoop loop({}, [&](Link& link) {
      if (split > 0) link.SplitWrites(split, 0ms);
      return std::make_unique<MixedSession>(shared);
    });
    std::string error;
    ASSERT_TRUE(loop.Listen(Endpoint{0x7F000001, 0}, &error)) << error;
    ServerThread thread(loop);
    RawClient client(loop.Listening().port);
    client.Send(ToBytes("m"));
    EXPECT_EQ(client.Read(expected.size()), expected) << "writes of at most " << split;
  }
}

// Sends what another thread makes: the maker nudges the loop when bytes
// are ready, and the session takes them when it has room.
class MadeElsewhereSession : public Session {
 public:
  struct Made {
    std::mutex mutex;
    Bytes bytes;  // made, not taken yet
  };
  explicit MadeElsewhereSession(std::shared_ptr<Made> made) : made_(std::move(made)) {}
  void OnInput(Link& link) override { link.Consume(link.Input().size()); }
  void OnOutputRoom(Link& link) override {
    Bytes taken;
    {
      const std::lock_guard lock(made_->mutex);
      taken.swap(made_->bytes);
    }
    link.Send(std::move(taken));
  }

 private:
  std::shared_ptr<Made> made_;
};

TEST(EventLoopTest, ANudgeFromAnotherThreadSendsWhatItMade) {
  auto made = std::make_shared<MadeElsewhereSession::Made>();
  std::atomic<std::uint64_t> number = 0;
  EventLoop loop({}, [&](Link& link) {
    number = link.Number();
    return std::make_unique<MadeElsewhereSession>(made);
  });
  std::string error;
  ASSERT_TRUE(loop.Listen(Endpoint{0x7F000001, 0}, &error)) << error;
  ServerThread thread(loop);
  RawClient client(loop.Listening().port);
  ASSERT_TRUE(testing::Eventually([&] { return number != 0; }));
  loop.Nudge(number + 1000);  // no such client: nothing happens
  Bytes expected;
  std::thread maker([&] {
    for (int i = 0; i < 200; ++i) {
      {
        const std::lock_guard lock(made->mutex);
        made->bytes.insert(made->bytes.end(), 1000, static_cast<std::uint8_t>(i));
      }
      loop.Nudge(number);
    }
  });
  maker.join();
  for (int i = 0; i < 200; ++i) expected.insert(expected.end(), 1000, static_cast<std::uint8_t>(i));
  EXPECT_EQ(client.Read(expected.size()), expected);
}

// Reads nothing: its client's bytes pile up in the input buffer.
class DeafSession : public Session {
 public:
  explicit DeafSession(std::atomic<int>& ended) : ended_(ended) {}
  ~DeafSession() override { ++ended_; }
  void OnInput(Link&) override {}

 private:
  std::atomic<int>& ended_;
};

TEST(EventLoopTest, AClientThatLeavesWhileItsInputIsFullIsClosed) {
  std::atomic<int> ended{0};
  EventLoop loop(EventLoopOptions{.inputLimit = 100}, [&](Link&) { return std::make_unique<DeafSession>(ended); });
  std::string error;
  ASSERT_TRUE(loop.Listen(Endpoint{0x7F000001, 0}, &error)) << error;
  ServerThread thread(loop);
  {
    RawClient client(loop.Listening().port);
    client.Send(Bytes(5000, 'x'));
  }
  for (int i = 0; i < 500 && ended == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ended, 1);
}

TEST(EventLoopTest, ClientsBeyondTheLimitGetTheBusyReply) {
  EchoServer server(EventLoopOptions{.maxClients = 1, .busyReply = {3, 'E', 1}});
  ServerThread thread(server.loop);
  RawClient first(server.port());
  first.Send(testing::ToBytes("x"));
  ASSERT_EQ(first.Read(1), testing::ToBytes("x"));  // the first one is in
  RawClient second(server.port());
  EXPECT_EQ(second.ReadToEnd(), (Bytes{3, 'E', 1}));
  EXPECT_TRUE(second.closed());
}

TEST(EventLoopTest, ClientsTurnedAwayWithAGraceStayOpenAfterTheBusyReply) {
  // An installer counts a close after an error reply as a second failure:
  // with a grace the turned-away client reads the reply and no close; beyond
  // as many kept clients as the limit, the next is closed at once.
  EchoServer server(EventLoopOptions{.maxClients = 1, .busyReply = {3, 'E', 1}, .busyGrace = std::chrono::minutes(10)});
  ServerThread thread(server.loop);
  RawClient first(server.port());
  first.Send(testing::ToBytes("x"));
  ASSERT_EQ(first.Read(1), testing::ToBytes("x"));
  RawClient kept(server.port());
  ASSERT_EQ(kept.Read(3), (Bytes{3, 'E', 1}));
  RawClient closed(server.port());
  EXPECT_EQ(closed.ReadToEnd(), (Bytes{3, 'E', 1}));
  EXPECT_TRUE(closed.closed());
  // The loop has handled both accepts; a close of the kept one would be here.
  first.Send(testing::ToBytes("y"));
  ASSERT_EQ(first.Read(1), testing::ToBytes("y"));
  std::uint8_t byte = 0;
  EXPECT_EQ(recv(kept.fd(), &byte, 1, MSG_DONTWAIT), -1);
  EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
}

TEST(EventLoopTest, IdleClientsAreClosed) {
  EchoServer server(EventLoopOptions{.idleTimeout = 50ms});
  ServerThread thread(server.loop);
  RawClient client(server.port());
  client.ReadToEnd();
  EXPECT_TRUE(client.closed());
}

TEST(EventLoopTest, StopClosesEveryClientAndReturns) {
  EchoServer server;
  RawClient client(server.port());  // waits in the backlog until Run accepts it
  {
    ServerThread thread(server.loop);
    client.Send(testing::ToBytes("x"));
    ASSERT_EQ(client.Read(1), testing::ToBytes("x"));
  }  // Stop and join
  client.ReadToEnd();
  EXPECT_TRUE(client.closed());
  EXPECT_EQ(server.loop.ClientCount(), 0u);
}

TEST(EventLoopTest, ServesAnAdoptedSocketUntilTheClientLeaves) {
  EventLoop loop({}, [](Link&) { return std::make_unique<EchoSession>(0); });
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  loop.Adopt(pair[0]);
  ASSERT_EQ(write(pair[1], "hello q", 7), 7);
  std::string error;
  EXPECT_TRUE(loop.ServeUntilNoClients(&error)) << error;  // the session closes after its echo
  char echo[16] = {};
  EXPECT_EQ(read(pair[1], echo, sizeof echo), 7);
  EXPECT_EQ(std::string(echo), "hello q");
  EXPECT_EQ(read(pair[1], echo, sizeof echo), 0);
  close(pair[1]);
}

TEST(EventLoopTest, SigtermAndSigintStopTheLoop) {
  for (const int signal : {SIGTERM, SIGINT}) {
    EchoServer server;
    StopOnSignals(server.loop);
    std::atomic<bool> returned{false};
    std::thread thread([&] {
      std::string error;
      EXPECT_TRUE(server.loop.Run(&error)) << error;
      returned = true;
    });
    RawClient client(server.port());
    client.Send(testing::ToBytes("x"));
    ASSERT_EQ(client.Read(1), testing::ToBytes("x"));  // running
    raise(signal);
    thread.join();  // returns: the handler stopped the loop
    EXPECT_TRUE(returned);
    client.ReadToEnd();
    EXPECT_TRUE(client.closed());
  }
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
}

TEST(EventLoopTest, ListenReportsAPortInUse) {
  EchoServer first;
  EventLoop second({}, [](Link&) { return std::make_unique<EchoSession>(0); });
  std::string error;
  EXPECT_FALSE(second.Listen(Endpoint{0x7F000001, first.port()}, &error));
  EXPECT_NE(error.find("bind 127.0.0.1:" + std::to_string(first.port())), std::string::npos) << error;
}


// Takes lines ending in '\n' as whole messages and answers each with its
// text, or with `amplify` bytes per line. The line "[" opens a request of
// several lines and "]" closes it. It never asks HasRoom: only the loop's
// back-pressure keeps its queue short.
class LineSession : public Session {
 public:
  explicit LineSession(std::size_t amplify) : amplify_(amplify) {}
  void OnInput(Link& link) override {
    for (;;) {
      const auto input = link.Input();
      const auto end = std::find(input.begin(), input.end(), '\n');
      if (end == input.end()) return;
      const std::size_t length = static_cast<std::size_t>(end - input.begin()) + 1;
      const Bytes line(input.begin(), input.begin() + length);
      link.Send(amplify_ > 0 ? Bytes(amplify_, 'a') : line);
      link.Consume(length);
      if (line == ToBytes("[\n")) link.OpenRequest();
      if (line == ToBytes("]\n")) link.CloseRequest();
    }
  }

 private:
  std::size_t amplify_;
};

// A loop of LineSessions on a thread, its log lines kept.
struct LineServer {
  explicit LineServer(EventLoopOptions options, std::size_t amplify = 0)
      : loop(WithLog(std::move(options)), [amplify](Link&) { return std::make_unique<LineSession>(amplify); }) {
    std::string error;
    EXPECT_TRUE(loop.Listen(Endpoint{0x7F000001, 0}, &error)) << error;
    thread = std::make_unique<ServerThread>(loop);
  }
  EventLoopOptions WithLog(EventLoopOptions options) {
    options.log = [this](std::string_view line) {
      const std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    return options;
  }
  std::vector<std::string> Lines() {
    const std::lock_guard lock(mutex);
    return lines;
  }
  std::uint16_t port() const { return loop.Listening().port; }
  // Moves the loop's clock on and waits until the loop has looked at it.
  void Advance(std::chrono::milliseconds step) {
    Clock::AdvanceForTests(step);
    loop.CheckTimers();
  }

  std::mutex mutex;
  std::vector<std::string> lines;
  EventLoop loop;
  std::unique_ptr<ServerThread> thread;
};

const Bytes kBusy = {3, 'E', 3};

TEST(EventLoopLimitsTest, AClientThatAsksWithoutReadingStopsBeingReadAndHoldsLittle) {
  // Each 2-byte line is answered with 100 bytes: without back-pressure a
  // client that never reads grows the server by 50 bytes per byte it sends.
  // With it, the answers to one full input buffer pass the high-water mark
  // at most.
  constexpr std::size_t kInputLimit = 4096;
  constexpr std::size_t kMostHeld = Link::kOutputHighWater + kInputLimit / 2 * 100 + kInputLimit;
  LineServer server(EventLoopOptions{.inputLimit = kInputLimit}, 100);
  RawClient flood(server.port());
  Bytes lines;
  for (int i = 0; i < 4096; ++i) lines.insert(lines.end(), {'x', '\n'});
  std::size_t sent = 0;
  // Sends until the server stops taking bytes (or 1 MiB went out).
  for (int stuck = 0; stuck < 100 && sent < (1u << 20);) {
    const std::size_t now = flood.SendSome(lines);
    sent += now;
    if (now == 0) {
      ++stuck;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
      stuck = 0;
    }
  }
  const LoopStats stats = server.loop.Stats();
  EXPECT_LE(stats.peakHeldPerClient, kMostHeld) << sent << " bytes sent";
  // Read again once the client reads: every line is answered in the end.
  const std::size_t answers = sent / 2;
  const Bytes got = flood.Read(answers * 100);
  EXPECT_EQ(got.size(), answers * 100);
  EXPECT_LE(server.loop.Stats().peakHeldPerClient, kMostHeld);
}

TEST(EventLoopLimitsTest, AMessageThatDoesNotArriveWholeInTimeGetsTheBusyReplyThenAClose) {
  LineServer server(EventLoopOptions{.busyReply = kBusy,
                                     .busyGrace = std::chrono::seconds(30),
                                     .requestDeadline = std::chrono::seconds(10)});
  RawClient slow(server.port());
  RawClient honest(server.port());
  slow.Send(ToBytes("half a li"));
  ASSERT_TRUE(testing::Eventually([&] { return server.loop.Stats().heldBytes == 9; }));
  server.Advance(std::chrono::seconds(9));
  honest.Send(ToBytes("whole\n"));
  ASSERT_EQ(honest.Read(6), ToBytes("whole\n"));
  EXPECT_EQ(server.loop.Stats().refused, 0u);
  server.Advance(std::chrono::seconds(2));
  EXPECT_EQ(slow.Read(3), kBusy);
  slow.Send(ToBytes("ne\n"));  // too late: dropped
  EXPECT_EQ(slow.Read(1, std::chrono::milliseconds(50)), Bytes{});
  server.Advance(std::chrono::seconds(31));  // the grace
  EXPECT_EQ(slow.ReadToEnd(), Bytes{});
  EXPECT_TRUE(slow.closed());
  // The honest client's message restarted its clock; it is still served.
  honest.Send(ToBytes("again\n"));
  EXPECT_EQ(honest.Read(6), ToBytes("again\n"));
}

TEST(EventLoopLimitsTest, ARequestOfSeveralMessagesMustArriveWholeInTime) {
  LineServer server(EventLoopOptions{.busyReply = kBusy,
                                     .busyGrace = std::chrono::seconds(30),
                                     .requestDeadline = std::chrono::seconds(10)});
  RawClient dripping(server.port());
  RawClient prompt(server.port());
  // Each line of the dripping request comes whole within the deadline, but
  // the request as a whole does not.
  for (const char* line : {"[\n", "a\n", "b\n"}) {
    dripping.Send(ToBytes(line));
    ASSERT_EQ(dripping.Read(2), ToBytes(line));
    server.Advance(std::chrono::seconds(4));
  }
  EXPECT_EQ(dripping.Read(3), kBusy) << "a request spread over 12 s was taken";
  // A request closed in time leaves the client free, however long it then
  // waits before its next line.
  for (const char* line : {"[\n", "a\n", "]\n"}) {
    prompt.Send(ToBytes(line));
    ASSERT_EQ(prompt.Read(2), ToBytes(line));
    server.Advance(std::chrono::seconds(3));
  }
  server.Advance(std::chrono::seconds(30));
  prompt.Send(ToBytes("c\n"));
  EXPECT_EQ(prompt.Read(2), ToBytes("c\n"));
  EXPECT_EQ(server.loop.Stats().refused, 1u);
  const std::vector<std::string> lines = server.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find("refused: no whole request within 10 s"), std::string::npos) << lines[0];
}

TEST(EventLoopLimitsTest, OnlyWholeMessagesKeepAClientFromBeingIdle) {
  LineServer server(EventLoopOptions{.idleTimeout = std::chrono::seconds(60)});
  RawClient trickle(server.port());
  RawClient talker(server.port());
  std::size_t held = 0;
  for (int step = 0; step < 4; ++step) {
    // Every 30 s the trickler sends one byte and the talker a whole line.
    if (step < 2) {
      trickle.Send(ToBytes("t"));
      ++held;
    }
    talker.Send(ToBytes("m\n"));
    ASSERT_EQ(talker.Read(2), ToBytes("m\n"));
    ASSERT_TRUE(testing::Eventually([&] { return server.loop.Stats().heldBytes == held; }));
    server.Advance(std::chrono::seconds(30));
    if (step == 1) {
      EXPECT_EQ(trickle.ReadToEnd(), Bytes{});
      EXPECT_TRUE(trickle.closed()) << "bytes without a whole message kept the client";
      held = 0;
    }
  }
  talker.Send(ToBytes("still here\n"));
  EXPECT_EQ(talker.Read(11), ToBytes("still here\n"));
}

TEST(EventLoopLimitsTest, RefusalsAreWarnedOfAtMostOnceASecond) {
  LineServer server(EventLoopOptions{.maxClients = 1, .busyReply = kBusy});
  RawClient first(server.port());
  first.Send(ToBytes("in\n"));
  ASSERT_EQ(first.Read(3), ToBytes("in\n"));
  for (int i = 0; i < 5; ++i) {
    RawClient refused(server.port());
    EXPECT_EQ(refused.ReadToEnd(), kBusy);
  }
  server.Advance(std::chrono::milliseconds(1001));
  RawClient later(server.port());
  EXPECT_EQ(later.ReadToEnd(), kBusy);
  ASSERT_TRUE(testing::Eventually([&] { return server.loop.Stats().refused == 6; }));
  const std::vector<std::string> lines = server.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("warning: client 2 from 127.0.0.1:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("turned away: too many clients (at most 1)"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("warning: client 7 "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("(and 4 more refused before it)"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace peers
