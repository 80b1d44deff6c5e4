/*
 * Drives NetConnection against real loopback sockets and checks which callbacks arrive, in what
 * order, and what bytes they carry. TestConnection logs its callbacks, and OpenConnection pairs
 * one with a listener and the accepted peer socket. Client and peer share one thread, so the
 * client's notifiers and timer act while RunUntil or RunFor turns the event loop, whereas peer
 * calls act directly. Many tests therefore wait for an expected event and then keep the loop
 * running a little longer, so that a surplus callback would show up in the log.
 */
#include "install/net/NetConnection.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "install/net/NetTestSupport.h"

namespace install {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::RunFor;
using testing::RunUntil;
using testing::Socket;
using testing::kLoopback;
using Bytes = std::vector<std::uint8_t>;

// A connection that writes down its callbacks and takes whole messages framed
// by their first byte, the way both clients do.
class TestConnection : public NetConnection {
 public:
  TestConnection(std::uint32_t address, std::uint32_t port) : NetConnection(address, port) {}

  using NetConnection::ConnectToList;
  using NetConnection::SetServer;

  std::vector<std::string> events;      // callbacks in order; "+socket" when one was still open
  std::vector<Bytes> messages;          // whole messages taken
  std::vector<std::size_t> heldSizes;   // bytes held at each OnReceive
  std::function<void()> afterReceive;   // runs at the end of OnReceive
  std::function<void()> afterError;     // runs at the end of OnSocketError

 protected:
  void OnConnected() override { events.push_back("connected"); }
  // NetConnection closes the socket before it reports a failure, so a "+socket" entry makes the
  // comparison with the expected events fail.
  void OnConnectFailed(int) override { events.push_back(HasSocket() ? "failed+socket" : "failed"); }
  void OnSocketError() override {
    events.push_back(HasSocket() ? "error+socket" : "error");
    if (afterError) afterError();
  }
  // The first byte of a message counts itself. Given {3,'A',1,4,'B'}, the loop takes 3 bytes, sees
  // that 3 + 4 exceeds 5 and returns 3; the two bytes left come back at the start of the next
  // call. A zero length byte ends the loop, which would otherwise never advance.
  std::size_t OnReceive(const std::uint8_t* data, std::size_t size) override {
    heldSizes.push_back(size);
    std::size_t at = 0;
    while (at < size && data[at] > 0 && at + data[at] <= size) {
      messages.emplace_back(data + at, data + at + data[at]);
      at += data[at];
    }
    // The hook may close or restart the connection. The count returned afterwards is then ignored,
    // because OnReadable sees that the generation changed.
    if (afterReceive) afterReceive();
    return at;
  }
  void OnConnectTimeout() override { events.push_back("timeout"); }
};

// A test connection already connected to a listener, with the peer's end.
struct OpenConnection {
  // Declared before connection, whose initializer asks this listener for its port.
  Listener listener;
  TestConnection connection{kLoopback, listener.port()};
  Socket peer;

  OpenConnection() {
    testing::TestApplication();
    // True only says that the attempt is pending; "connected" is logged once the event loop runs
    // below. Accept can come first because the kernel completes the handshake on its own.
    EXPECT_TRUE(connection.Connect());
    peer = listener.Accept();
    EXPECT_TRUE(RunUntil([&] { return !connection.events.empty(); }));
    EXPECT_EQ(connection.events, std::vector<std::string>{"connected"});
  }

  // Writes bytes and waits until the connection has read them.
  void Deliver(const Bytes& bytes) {
    // Counted before the write, so the wait below ends on a read that this write caused. Waiting
    // after each piece keeps successive writes from merging into one read, which makes the
    // expected held sizes predictable.
    const std::size_t reads = connection.heldSizes.size();
    ASSERT_TRUE(peer.Write(bytes));
    ASSERT_TRUE(RunUntil([&] { return connection.heldSizes.size() > reads; }));
  }
};

TEST(NetConnectionTest, SplitAndGluedMessagesReachOnReceiveWhole) {
  struct Case {
    const char* what;
    std::vector<Bytes> writes;
    std::vector<Bytes> messages;
    std::vector<std::size_t> heldSizes;
  };
  // Held sizes include bytes kept from earlier reads. For "three pieces", the writes of 1, 2 and 2
  // bytes give 1, 3 and 5, since nothing is consumed until all 5 bytes are there.
  const Case cases[] = {
      {"whole", {{3, 'A', 1}}, {{3, 'A', 1}}, {3}},
      {"split over two reads", {{4, 'A'}, {1, 2}}, {{4, 'A', 1, 2}}, {2, 4}},
      {"two in one read", {{3, 'A', 1, 3, 'B', 2}}, {{3, 'A', 1}, {3, 'B', 2}}, {6}},
      {"one and half of the next", {{3, 'A', 1, 4, 'B'}, {7, 8}}, {{3, 'A', 1}, {4, 'B', 7, 8}}, {5, 4}},
      {"three pieces", {{5}, {'C', 1}, {2, 3}}, {{5, 'C', 1, 2, 3}}, {1, 3, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenConnection open;
    for (const Bytes& write : c.writes) open.Deliver(write);
    EXPECT_EQ(open.connection.messages, c.messages);
    EXPECT_EQ(open.connection.heldSizes, c.heldSizes);
  }
}

// The receive buffer is far larger than a message: what a fast server has
// queued is taken in large reads, each message still whole, and a message
// cut at a read's end waits for the rest.
TEST(NetConnectionTest, ManyMessagesAtHandAreTakenInLargeReads) {
  OpenConnection open;
  // Small enough for the sockets to hold while the test writes it.
  Bytes stream;
  // 120 messages of 255 bytes make 30600 bytes, well below the 256 KiB receive buffer. Byte 0 is
  // the length and the rest repeat the index, so the loop below can check both order and
  // boundaries.
  for (int i = 0; i < 120; ++i) {
    Bytes message(255, static_cast<std::uint8_t>(i));
    message[0] = 255;
    stream.insert(stream.end(), message.begin(), message.end());
  }
  ASSERT_TRUE(open.peer.Write(stream));
  ASSERT_TRUE(RunUntil([&] { return open.connection.messages.size() == 120; }));
  for (std::size_t i = 0; i < open.connection.messages.size(); ++i) {
    ASSERT_EQ(open.connection.messages[i].size(), 255u);
    ASSERT_EQ(open.connection.messages[i][1], static_cast<std::uint8_t>(i));
  }
  EXPECT_GT(*std::max_element(open.connection.heldSizes.begin(), open.connection.heldSizes.end()), 1024u);
}

TEST(NetConnectionTest, FailedConnectsReportOnceWithTheSocketClosed) {
  testing::TestApplication();
  struct Case {
    const char* what;
    std::uint32_t address;
    std::uint32_t port;
    bool immediate;  // Connect itself must say false
  };
  // Cut to 16 bits, 65536 + 80 would become port 80, so StartConnect has to reject it before the
  // conversion. A refusal may come from connect itself or later through the notifier, so that case
  // does not insist on an immediate false.
  const Case cases[] = {
      {"address 0", 0, 80, true},
      {"port 0", kLoopback, 0, true},
      {"port beyond 65535", kLoopback, 65536 + 80, true},
      {"refused port", kLoopback, testing::RefusingPort(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestConnection connection(c.address, c.port);
    const bool pending = connection.Connect();
    if (c.immediate) {
      EXPECT_FALSE(pending);
    }
    EXPECT_TRUE(RunUntil([&] { return !connection.events.empty(); }));
    RunFor(50ms);
    EXPECT_EQ(connection.events, std::vector<std::string>{"failed"});
    EXPECT_FALSE(connection.HasSocket());
  }
}

TEST(NetConnectionTest, APendingConnectTimesOutExactlyOnceAndKeepsItsSocket) {
  // A listener with backlog 0 and one connection queued leaves later
  // connects pending.
  testing::TestApplication();
  Listener listener(0);
  const Socket queued = testing::ConnectTo(listener.port());
  ASSERT_TRUE(queued.valid());
  TestConnection connection(kLoopback, listener.port());
  // Must precede Connect, which starts the timer with the value stored at that moment.
  connection.SetConnectTimeout(50ms);
  ASSERT_TRUE(connection.Connect());
  ASSERT_TRUE(RunUntil([&] { return !connection.events.empty(); }));
  RunFor(200ms);
  EXPECT_EQ(connection.events, std::vector<std::string>{"timeout"});
  // The time-out is only reported: OnTimer leaves the socket open, and closing it or trying again
  // is up to the derived class.
  EXPECT_TRUE(connection.HasSocket());
}

TEST(NetConnectionTest, NoTimeOutAfterTheConnectOutcomeOrADisconnect) {
  OpenConnection open;  // connected under the default time-out
  open.connection.SetConnectTimeout(50ms);
  open.connection.SetServer(kLoopback, open.listener.port());
  // Connecting again drops the first socket without a callback, so the second event is the new
  // "connected". The 200 ms that follow outlast the 50 ms time-out, which would fire if the
  // outcome had not stopped the timer.
  ASSERT_TRUE(open.connection.Connect());
  ASSERT_TRUE(RunUntil([&] { return open.connection.events.size() == 2; }));
  RunFor(200ms);
  EXPECT_EQ(open.connection.events, (std::vector<std::string>{"connected", "connected"}));

  Listener full(0);
  const Socket queued = testing::ConnectTo(full.port());
  TestConnection pending(kLoopback, full.port());
  pending.SetConnectTimeout(50ms);
  ASSERT_TRUE(pending.Connect());
  pending.Disconnect();
  RunFor(200ms);
  EXPECT_TRUE(pending.events.empty());
}

TEST(NetConnectionTest, PeerCloseIsASocketErrorAfterTheSocketIsClosed) {
  struct Case {
    const char* what;
    Bytes last;  // written just before the close
    bool reset;
    std::size_t messages;
  };
  // An orderly close makes recv return 0 and a reset makes it fail, and both end in OnSocketError.
  // Bytes sent before an orderly close are read first, so the last case still yields its message.
  const Case cases[] = {
      {"orderly close", {}, false, 0},
      {"reset", {}, true, 0},
      {"a reply, then close", {3, 'A', 1}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenConnection open;
    if (!c.last.empty()) {
      ASSERT_TRUE(open.peer.Write(c.last));
    }
    if (c.reset) {
      open.peer.Reset();
    } else {
      open.peer.Close();
    }
    ASSERT_TRUE(RunUntil([&] { return open.connection.events.size() == 2; }));
    RunFor(50ms);
    EXPECT_EQ(open.connection.events, (std::vector<std::string>{"connected", "error"}));
    EXPECT_EQ(open.connection.messages.size(), c.messages);
  }
}

TEST(NetConnectionTest, PausingTwiceOrResumingAnOpenConnectionChangesNothing) {
  OpenConnection open;
  open.connection.SetPaused(false);
  open.Deliver({3, 'A', 1});
  open.connection.SetPaused(true);
  open.connection.SetPaused(true);
  // While paused, these bytes wait in the kernel. The notifier reports them once it is enabled
  // again, and a single resume is enough even after two pauses.
  ASSERT_TRUE(open.peer.Write(Bytes{3, 'B', 2}));
  RunFor(100ms);
  EXPECT_EQ(open.connection.messages.size(), 1u);
  open.connection.SetPaused(false);
  ASSERT_TRUE(RunUntil([&] { return open.connection.messages.size() == 2; }));
  open.connection.SetPaused(false);
  open.Deliver({3, 'C', 3});
  EXPECT_EQ(open.connection.messages.size(), 3u);
  EXPECT_EQ(open.connection.events, std::vector<std::string>{"connected"});
}

TEST(NetConnectionTest, ACallbackMayDisconnectAndLaterEventsOfThatSocketAreDropped) {
  OpenConnection open;
  open.connection.afterReceive = [&] { open.connection.Disconnect(); };
  // Four bytes arrive: a whole message and the first byte of another. The hook disconnects during
  // that read, so the held size stays at 4 and no later read is logged.
  ASSERT_TRUE(open.peer.Write(Bytes{3, 'A', 1, 3}));
  ASSERT_TRUE(RunUntil([&] { return !open.connection.heldSizes.empty(); }));
  // The result is not checked, because the client's reset can make this write fail.
  open.peer.Write(Bytes{'B', 2});
  open.peer.Close();
  RunFor(100ms);
  EXPECT_EQ(open.connection.heldSizes, std::vector<std::size_t>{4});
  EXPECT_EQ(open.connection.events, std::vector<std::string>{"connected"});
  EXPECT_FALSE(open.connection.HasSocket());
}

TEST(NetConnectionTest, AConnectionRestartedFromACallbackStartsWithAnEmptyBuffer) {
  OpenConnection open;
  Listener second;
  open.connection.afterError = [&] {
    open.connection.SetServer(kLoopback, second.port());
    EXPECT_TRUE(open.connection.Connect());
  };
  // These 3 bytes stay in the buffer as an unfinished message of 5. If Connect did not empty it,
  // the new peer's {3,'B',9} would be appended and {5,'A',1,3,'B'} taken as one message.
  ASSERT_TRUE(open.peer.Write(Bytes{5, 'A', 1}));  // half a message, then the peer goes
  ASSERT_TRUE(RunUntil([&] { return !open.connection.heldSizes.empty(); }));
  open.peer.Close();
  ASSERT_TRUE(RunUntil([&] { return open.connection.events.size() == 3; }));
  EXPECT_EQ(open.connection.events, (std::vector<std::string>{"connected", "error", "connected"}));
  const Socket peer = second.Accept();
  ASSERT_TRUE(peer.Write(Bytes{3, 'B', 9}));
  ASSERT_TRUE(RunUntil([&] { return !open.connection.messages.empty(); }));
  EXPECT_EQ(open.connection.messages, std::vector<Bytes>{Bytes({3, 'B', 9})});
}

TEST(NetConnectionTest, DisconnectResetsTheConnectionAtOnce) {
  OpenConnection open;
  open.connection.Disconnect();
  EXPECT_FALSE(open.connection.HasSocket());
  open.connection.Disconnect();  // again, without a socket
  std::uint8_t byte;
  // Cleared so that a value left by an earlier call cannot pass for the reset expected below.
  errno = 0;
  EXPECT_EQ(::recv(open.peer.fd(), &byte, 1, 0), -1);  // a reset, not an orderly end
  EXPECT_EQ(errno, ECONNRESET);
  RunFor(50ms);
  EXPECT_EQ(open.connection.events, std::vector<std::string>{"connected"});
}

TEST(NetConnectionTest, SendDeliversEveryByte) {
  OpenConnection open;
  Bytes bytes(100000);
  // The values repeat only every 256 bytes, because 7 and 256 share no factor, so most lost or
  // shifted blocks would show in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_TRUE(open.connection.Send({}));
  // The peer starts reading after Send returns, on the same thread, so the kernel's socket buffers
  // have to take all 100000 bytes.
  EXPECT_TRUE(open.connection.Send(bytes));
  EXPECT_EQ(open.peer.Read(bytes.size()), bytes);

  TestConnection closed(kLoopback, open.listener.port());
  EXPECT_FALSE(closed.Send(Bytes{1}));
}

TEST(NetConnectionTest, SendGivesUpOnASocketThatStaysFull) {
  OpenConnection open;  // the peer never reads
  open.connection.SetSendTimeout(50ms);
  // 64 MiB is meant to exceed what the socket buffers take. Send's deadline is set once for the
  // whole call, so partial progress does not extend the 50 ms.
  EXPECT_FALSE(open.connection.Send(Bytes(64 << 20)));
  EXPECT_FALSE(open.connection.HasSocket());
}

TEST(NetConnectionTest, SendToABrokenConnectionFailsWithoutSigpipe) {
  struct sigaction current {};
  sigaction(SIGPIPE, nullptr, &current);
  ASSERT_EQ(current.sa_handler, SIG_DFL);  // the signal would end this test program
  OpenConnection open;
  // After the peer's orderly close the first send draws a reset, and the
  // next one fails with a broken pipe.
  open.peer.Close();
  bool sent = true;
  // Early sends may still succeed, so the loop goes on until one fails. The event loop does not
  // run meanwhile, which leaves it to Send to notice the break and close the socket.
  for (int attempt = 0; attempt < 100 && sent; ++attempt) sent = open.connection.Send(Bytes(1000));
  EXPECT_FALSE(sent);
  EXPECT_FALSE(open.connection.HasSocket());
}

TEST(NetConnectionTest, NetworkingIgnoresSigpipeWhileRegistered) {
  const auto disposition = [] {
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    return current.sa_handler;
  };
  // The registration count runs 1, 2, 1, 0 through the calls below, and the default action returns
  // only at 0. A registration left behind by another test would break this starting condition.
  ASSERT_EQ(disposition(), SIG_DFL);
  ASSERT_TRUE(InitNetworking());
  EXPECT_EQ(disposition(), SIG_IGN);
  ASSERT_TRUE(InitNetworking());
  ShutdownNetworking();
  EXPECT_EQ(disposition(), SIG_IGN);
  ShutdownNetworking();
  EXPECT_EQ(disposition(), SIG_DFL);
  ShutdownNetworking();  // one too many changes nothing
  EXPECT_EQ(disposition(), SIG_DFL);
}

TEST(NetConnectionTest, ServerListWalkSkipsEntriesThatFailAtOnce) {
  testing::TestApplication();
  Listener listener;
  const std::uint32_t port = listener.port();
  struct Case {
    const char* what;
    ServerList list;
    std::size_t start;
    std::uint32_t offset;
    bool pending;
    std::size_t position;  // after the walk
  };
  // In the last case the walk starts at entry 3, whose address is 0, then wraps to entry 0. Port
  // 65000 is above 65535 - 2052 = 63483, so it is replaced by 0 and fails; entries 1 and 2 fail
  // too, and the position is back at 3.
  const Case cases[] = {
      {"all empty", {}, 2, 0, false, 2},
      {"third entry answers", {{{0, 1}, {0, 2}, {kLoopback, port}, {0, 3}}}, 0, 0, true, 2},
      {"wraps to the first entry", {{{kLoopback, port}, {0, 0}, {0, 0}, {0, 0}}}, 1, 0, true, 0},
      {"starts at its position", {{{kLoopback, port}, {kLoopback, port}, {0, 0}, {0, 0}}}, 1, 0, true, 1},
      {"port plus offset", {{{kLoopback, port - 2052}, {0, 0}, {0, 0}, {0, 0}}}, 0, 2052, true, 0},
      {"offset beyond 65535", {{{kLoopback, 65000}, {0, 0}, {0, 0}, {0, 0}}}, 3, 2052, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestConnection connection(0, 0);
    std::size_t position = c.start;
    EXPECT_EQ(connection.ConnectToList(c.list, position, c.offset), c.pending);
    EXPECT_EQ(position, c.position);
    if (c.pending) {
      EXPECT_TRUE(RunUntil([&] { return !connection.events.empty(); }));
      EXPECT_EQ(connection.events, std::vector<std::string>{"connected"});
      // Takes the finished connection off the queue of the listener that all cases share.
      listener.Accept();
    } else {
      EXPECT_TRUE(connection.events.empty());  // immediate failures inside the walk report nothing
    }
  }
}

}  // namespace
}  // namespace install
