#include "peers/locator/LocatorServer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "peers/common/TestSupport.h"

namespace locator {
namespace {

using peers::testing::Bytes;
using peers::testing::RawClient;
using peers::testing::ServerThread;
using peers::testing::ToBytes;

Bytes Request(std::string_view brand) {
  std::string request = {static_cast<char>(brand.size() + 5), 'C', 1, 0, static_cast<char>(brand.size())};
  request += brand;
  return ToBytes(request);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A locator on a free port of 127.0.0.1, serving on a thread of its own.
struct Locator {
  explicit Locator(LocatorConfig config = {}, std::string_view script = {}, peers::ServerLimits limits = {})
      : server(std::move(config), Script(script), {}, limits) {
    std::string error;
    EXPECT_TRUE(server.Listen(peers::Endpoint{0x7F000001, 0}, &error)) << error;
    thread = std::make_unique<ServerThread>(server.Loop());
  }
  static peers::FaultScript Script(std::string_view text) {
    std::string error;
    auto script = peers::FaultScript::Parse(text, peers::FaultSet::Locator, &error);
    EXPECT_TRUE(script) << error;
    return script ? *script : peers::FaultScript{};
  }
  std::uint16_t port() const { return server.Listening().port; }

  LocatorServer server;
  std::unique_ptr<ServerThread> thread;
};

// Asks for brand on a new connection and reads count bytes of the answer,
// plus whatever else arrives right after them.
Bytes Ask(const Locator& locator, std::string_view brand, std::size_t count) {
  RawClient client(locator.port());
  client.Send(Request(brand));
  const Bytes answer = client.Read(count);
  return Concat(answer, client.Read(1, std::chrono::milliseconds(50)));
}

TEST(LocatorServerTest, RepliesCarryTheConfiguredAddresses) {
  const std::string sixty(60, 'n');
  struct Case {
    const char* what;
    LocatorConfig config;
    Bytes expected;
  };
  const Case cases[] = {
      {"no first address, two names",
       {.names = {"10.0.0.2", "ab"}, .namesPort = 20000},
       {27, 'C', 0x20, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 8, '1', '0', '.', '0', '.', '0', '.', '2', 2, 'a', 'b'}},
      {"a first address and five names",
       {.firstAddress = 0x0A000001, .firstPort = 20001, .names = {"a", "b", "c", "d", "e"}, .namesPort = 7},
       {25, 'C', 7, 0, 0, 0, 1, 0, 0, 10, 0x21, 0x4E, 0, 0, 5, 1, 'a', 1, 'b', 1, 'c', 1, 'd', 1, 'e'}},
      {"a first address only",
       {.firstAddress = 0x7F000001, .firstPort = 20000, .namesPort = 20000},
       {15, 'C', 0x20, 0x4E, 0, 0, 1, 0, 0, 0x7F, 0x20, 0x4E, 0, 0, 0}},
      {"nothing to tell (count 0, first address 0)", {}, {15, 'C', 0x20, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"a 60-character name", {.names = {sixty}}, Concat({76, 'C', 0x20, 0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 60}, ToBytes(sixty))},
  };
  for (const Case& c : cases) {
    Locator locator(c.config);
    EXPECT_EQ(Ask(locator, "Coralbay", c.expected.size()), c.expected) << c.what;
  }
}

TEST(LocatorServerTest, NamesFitOneReplyAtMost) {
  EXPECT_TRUE(NamesFit({std::string(239, 'x')}));
  EXPECT_FALSE(NamesFit({std::string(240, 'x')}));
  EXPECT_TRUE(NamesFit(std::vector<std::string>(120, "x")));
  EXPECT_FALSE(NamesFit(std::vector<std::string>(121, "x")));
  EXPECT_EQ(LocatorReply({.names = {std::string(239, 'x')}}).size(), 255u);
}

TEST(LocatorServerTest, OnlyNamesAnInstallerCanLookUpAreUsable) {
  const struct {
    std::string name;
    bool usable;
  } cases[] = {
      {"", false},
      {"10.0.0.1", true},
      {std::string(59, 'h'), true},
      {std::string(60, 'h'), false},  // installers would look up its first 59 characters
  };
  for (const auto& c : cases) EXPECT_EQ(NameUsable(c.name), c.usable) << c.name.size();
}

TEST(LocatorServerTest, AnotherBrandIsRefusedWithCode1) {
  Locator locator;
  EXPECT_EQ(Ask(locator, "Otherbay", 3), (Bytes{3, 'E', 1}));
  EXPECT_EQ(Ask(locator, "coralbay", 3), (Bytes{3, 'E', 1}));  // the brand is matched exactly
  EXPECT_EQ(Ask(locator, "", 3), (Bytes{3, 'E', 1}));
}

TEST(LocatorServerTest, ALongBrandIsMatchedByTheFirst250Bytes) {
  const std::string brand(300, 'b');
  Locator locator({.brand = brand});
  EXPECT_EQ(Ask(locator, std::string_view(brand).substr(0, 250), 15).size(), 15u);
  EXPECT_EQ(Ask(locator, std::string_view(brand).substr(0, 249), 3), (Bytes{3, 'E', 1}));
}

TEST(LocatorServerTest, MalformedRequestsGetCode2AndAClose) {
  struct Case {
    const char* what;
    Bytes request;
  };
  const Case cases[] = {
      {"length byte below 3", {2, 'C'}},
      {"length byte 0", {0}},
      {"another type letter", {5, 'X', 1, 0, 0}},
      {"name length that disagrees with the length byte", {9, 'C', 1, 0, 3, 'a', 'b', 'c', 'd'}},
      {"shorter than the request head", {4, 'C', 1, 0}},
  };
  for (const Case& c : cases) {
    Locator locator;
    RawClient client(locator.port());
    client.Send(c.request);
    EXPECT_EQ(client.ReadToEnd(), (Bytes{3, 'E', 2})) << c.what;
    EXPECT_TRUE(client.closed()) << c.what;
  }
}

TEST(LocatorServerTest, RequestsAreFramedByTheirLengthByte) {
  Locator locator;
  const Bytes reply = LocatorReply({});
  RawClient client(locator.port());
  const Bytes request = Request("Coralbay");
  // A request in two writes is answered once it is whole...
  client.Send(std::span(request).first(3));
  EXPECT_EQ(client.Read(1, std::chrono::milliseconds(100)), Bytes{});
  client.Send(std::span(request).subspan(3));
  EXPECT_EQ(client.Read(reply.size()), reply);
  // ...and two in one write get two replies.
  client.Send(Concat(Request("Coralbay"), Request("Other")));
  EXPECT_EQ(client.Read(reply.size() + 3), Concat(reply, {3, 'E', 1}));
}

TEST(LocatorServerTest, FaultScriptShapesTheReplies) {
  const Bytes reply = LocatorReply({});
  struct Case {
    const char* script;
    Bytes expected;     // everything the first client reads
    bool closed;        // and whether the server closed
  };
  const Case cases[] = {
      {"1 error 171", {3, 'E', 0xAB}, false},
      {"1 error 3", {3, 'E', 3}, false},
      {"1 garbage 04 45 01 00", {4, 'E', 1, 0}, false},
      {"1 random 5 9", peers::RandomBytes(5, 9), false},
      {"1 glue 01 02", Concat(reply, {1, 2}), false},
      {"1 error 1\n1 glue 07", {3, 'E', 1, 7}, false},
      {"1 split 2 5ms", reply, false},
      {"1 slow 20ms", reply, false},
      {"1 silence", {}, false},
      {"1 close", {}, true},
  };
  for (const Case& c : cases) {
    Locator locator({}, c.script);
    RawClient client(locator.port());
    client.Send(Request("Coralbay"));
    EXPECT_EQ(client.ReadToEnd(std::chrono::milliseconds(300)), c.expected) << c.script;
    EXPECT_EQ(client.closed(), c.closed) << c.script;
    // Only the first reply of the connection is touched, and only the
    // connections the script names.
    if (!c.closed && std::string_view(c.script).find("silence") == std::string_view::npos) {
      client.Send(Request("Coralbay"));
      EXPECT_EQ(client.Read(reply.size()), reply) << c.script;
    }
    EXPECT_EQ(Ask(locator, "Coralbay", reply.size()), reply) << c.script;
  }
}

TEST(LocatorServerTest, AnswersManyClientsAtOnce) {
  Locator locator({.firstAddress = 0x7F000001, .firstPort = 20000});
  const Bytes reply = LocatorReply({.firstAddress = 0x7F000001, .firstPort = 20000});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 30; ++i) clients.push_back(std::make_unique<RawClient>(locator.port()));
  for (auto& client : clients) client->Send(Request("Coralbay"));
  for (auto& client : clients) EXPECT_EQ(client->Read(reply.size()), reply);
}

TEST(LocatorServerTest, HoldsLittleAndAnswersHonestClientsUnderHostileLoad) {
  // Room for the thousand connects that close at once, even where the
  // default descriptor limit is low.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  // Four names of 59 characters make the longest reply: 255 bytes for a
  // 13-byte request.
  const LocatorConfig config{.names = std::vector<std::string>(4, std::string(59, 'n'))};
  const Bytes reply = LocatorReply(config);
  ASSERT_EQ(reply.size(), 255u);
  const peers::ServerLimits limits{.maxClients = 512,
                                   .requestDeadline = std::chrono::seconds(10),
                                   .idleTimeout = std::chrono::seconds(60)};
  Locator locator(config, {}, limits);
  peers::EventLoop& loop = locator.server.Loop();
  const auto askHonestly = [&](int clients) {
    for (int i = 0; i < clients; ++i) {
      RawClient honest(locator.port());
      honest.Send(Request("Coralbay"));
      ASSERT_EQ(honest.Read(reply.size()), reply) << "honest client " << i;
    }
  };
  const Bytes request = Request("Coralbay");

  // One byte of a request (the next would come a minute later), and half a
  // request then silence.
  std::vector<std::unique_ptr<RawClient>> trickles, halves, floods;
  for (int i = 0; i < 20; ++i) {
    trickles.push_back(std::make_unique<RawClient>(locator.port()));
    trickles.back()->Send(std::span(request).first(1));
    halves.push_back(std::make_unique<RawClient>(locator.port()));
    halves.back()->Send(std::span(request).first(request.size() / 2));
  }
  const std::size_t partial = 20 * (1 + request.size() / 2);
  ASSERT_TRUE(peers::testing::Eventually([&] { return loop.Stats().heldBytes == partial; }));

  // Request floods that never read: each sends until the locator stops
  // taking its bytes (or 256 KiB went out).
  Bytes flood;
  for (int i = 0; i < 100; ++i) flood.insert(flood.end(), request.begin(), request.end());
  for (int i = 0; i < 20; ++i) {
    floods.push_back(std::make_unique<RawClient>(locator.port()));
    std::size_t sent = 0;
    for (int stuck = 0; stuck < 50 && sent < (256u << 10);) {
      const std::size_t now = floods.back()->SendSome(flood);
      sent += now;
      stuck = now == 0 ? stuck + 1 : 0;
      if (now == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // A thousand connects that close at once. Until the locator has seen them
  // go they fill slots (and honest clients may be told it is busy, as with
  // any full server); then it has room again.
  for (int i = 0; i < 1000; ++i) RawClient(locator.port());
  ASSERT_TRUE(peers::testing::Eventually([&] {
    const peers::LoopStats now = loop.Stats();
    return now.accepted == 1060 && now.clients == 60;
  })) << loop.Stats().clients;
  askHonestly(50);

  // A minute later the trickles, the halves and the floods have missed the
  // request deadline: each reads the busy reply after what it was owed...
  peers::Clock::AdvanceForTests(std::chrono::seconds(60));
  loop.CheckTimers();
  for (auto* group : {&trickles, &halves}) {
    for (auto& client : *group) {
      client->Send(std::span(request).subspan(1, 1));  // too late: dropped
      EXPECT_EQ(client->Read(3), (Bytes{3, 'E', 3}));
    }
  }
  askHonestly(50);
  // ...and all are closed after the grace.
  peers::Clock::AdvanceForTests(std::chrono::seconds(31));
  loop.CheckTimers();
  for (auto* group : {&trickles, &halves}) {
    for (auto& client : *group) {
      client->ReadToEnd();
      EXPECT_TRUE(client->closed());
    }
  }
  EXPECT_TRUE(peers::testing::Eventually([&] { return loop.Stats().heldBytes == 0; })) << loop.Stats().heldBytes;

  // No client ever held more than a queue at its high-water mark, one reply
  // and a full input buffer.
  const peers::LoopStats stats = loop.Stats();
  std::printf("locator under hostile load: at most %zu bytes held for one client, %zu for all, %zu refused\n",
              stats.peakHeldPerClient, stats.peakHeldBytes, stats.refused);
  constexpr std::size_t kMostPerClient = peers::Link::kOutputHighWater + 255 + 4096;
  EXPECT_LE(stats.peakHeldPerClient, kMostPerClient);
  EXPECT_LE(stats.peakHeldBytes, 20 * kMostPerClient + 100 * 255 + 1000) << "all clients together";
  EXPECT_GE(stats.refused, 60u);
}

}  // namespace
}  // namespace locator
