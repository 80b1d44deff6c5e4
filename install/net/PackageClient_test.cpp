#include "install/net/PackageClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "install/net/NetTestSupport.h"
#include "install/packages/LittleEndian.h"
#include "install/packages/Package.h"
#include "install/platform/TestFolder.h"

namespace install {
namespace {

using namespace std::chrono_literals;
using testing::Listener;
using testing::RecordingReport;
using testing::RunFor;
using testing::RunUntil;
using testing::Socket;

// A client of one package ("Lobby") whose first casino server is a loopback
// listener of the test.
class PackageClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestApplication();
    packages_[0].SetName("Lobby");
    servers_[0] = {testing::kLoopback, listener_.port() - kPackageServerPortOffset};
    client_ = std::make_unique<PackageClient>(servers_, std::span<Package>(packages_).first(1),
                                              *InstallRoot::FromPath(folder_.path()), report_);
    client_->SetStallTimeout(100ms);
  }

  // Starts the client and accepts its connection after its package request.
  Socket StartAndAccept() {
    client_->Start();
    EXPECT_TRUE(RunUntil([&] { return client_->transfer().AwaitingServer(); }));
    Socket peer = listener_.Accept();
    EXPECT_EQ(peer.Read(7), BuildPackageRequest("Lobby"));
    return peer;
  }

  TestFolder folder_;
  Listener listener_;
  ServerList servers_{};
  std::array<Package, 1> packages_;
  RecordingReport report_;
  std::unique_ptr<PackageClient> client_;
};

TEST_F(PackageClientTest, ASilentServerIsACommunicationErrorButNotWhilePaused) {
  Socket peer = StartAndAccept();
  client_->SetPaused(true);
  RunFor(300ms);
  EXPECT_TRUE(report_.lines.empty());

  client_->SetPaused(false);
  EXPECT_TRUE(RunUntil([&] { return !report_.lines.empty(); }));
  EXPECT_EQ(report_.lines, std::vector<std::string>{"retry: Communication error."});
  RunFor(300ms);
  EXPECT_EQ(report_.lines.size(), 1u);  // once per attempt

  // A new attempt starts unpaused, whatever the last one was left in.
  client_->SetPaused(true);
  Socket second = StartAndAccept();
  EXPECT_TRUE(RunUntil([&] { return report_.lines.size() == 2; }));
}

TEST_F(PackageClientTest, EachMessageThatMovesOnRestartsTheStallClock) {
  // Gaps well inside the time-out even on a busy machine, and all of them
  // together well past it.
  client_->SetStallTimeout(1000ms);
  Socket peer = StartAndAccept();
  std::vector<std::uint8_t> entry(21, 0);
  entry[0] = 21;
  entry[1] = 'F';
  entry[18] = 'a';
  const std::vector<std::vector<std::uint8_t>> messages = {{8, 'C', 1, 2, 0, 0, 0, 0}, entry, entry};
  for (const auto& message : messages) {
    RunFor(400ms);
    ASSERT_TRUE(peer.Write(message));
  }
  RunFor(400ms);
  EXPECT_TRUE(report_.lines.empty());
  ASSERT_TRUE(peer.Write(std::vector<std::uint8_t>{3, 'F', 0}));
  EXPECT_TRUE(RunUntil([&] { return !report_.lines.empty(); }));
  EXPECT_EQ(report_.lines, std::vector<std::string>{"done"});
  RunFor(1500ms);  // the phase is over: no stall follows
  EXPECT_EQ(report_.lines.size(), 1u);
}

TEST_F(PackageClientTest, BytesThatNeverMakeAMessageDoNotKeepTheServerAlive) {
  Socket peer = StartAndAccept();
  // The start of a package reply, a byte at a time faster than the time-out,
  // and never finished.
  for (int i = 0; i < 25 && report_.lines.empty(); ++i) {
    const std::uint8_t byte = i == 0 ? 255 : 'C';
    ASSERT_TRUE(peer.Write(std::span(&byte, 1)));
    RunFor(40ms);
  }
  EXPECT_EQ(report_.lines, std::vector<std::string>{"retry: Communication error."});
}

TEST_F(PackageClientTest, NoReachableServerIsReportedOnceAndTheNextStartTriesTheNextOne) {
  servers_ = {};  // four empty entries: each fails at once
  client_->Start();
  EXPECT_EQ(report_.lines, std::vector<std::string>{"retry: Unable to establish connection.\r\n0.0.0.0:2052: " +
                                                    std::string(std::strerror(EADDRNOTAVAIL))});

  // The report moved the walk on to entry 1: the server now at entry 0 is
  // not asked.
  Listener other;
  servers_[0] = {testing::kLoopback, other.port() - kPackageServerPortOffset};
  servers_[1] = {testing::kLoopback, listener_.port() - kPackageServerPortOffset};
  Socket peer = StartAndAccept();
  EXPECT_TRUE(peer.valid());
}

TEST_F(PackageClientTest, AConnectTimeOutEndsTheAttempt) {
  // A listener with backlog 0 and one connection queued leaves later
  // connects pending.
  Listener full(0);
  const Socket queued = testing::ConnectTo(full.port());
  ASSERT_TRUE(queued.valid());
  servers_[0] = {testing::kLoopback, full.port() - kPackageServerPortOffset};
  client_->SetConnectTimeout(50ms);
  client_->Start();
  ASSERT_TRUE(RunUntil([&] { return !report_.lines.empty(); }));
  EXPECT_EQ(report_.lines, std::vector<std::string>{"retry: Timed out waiting to connect to server."});
  EXPECT_FALSE(client_->HasSocket());  // no late connect can start a second attempt
}

TEST_F(PackageClientTest, APeerCloseIsReportedOnceAndAbortSilencesTheClient) {
  Socket peer = StartAndAccept();
  peer.Reset();
  EXPECT_TRUE(RunUntil([&] { return !report_.lines.empty(); }));
  EXPECT_EQ(report_.lines, std::vector<std::string>{"retry: Communication error."});

  Socket second = StartAndAccept();
  client_->Abort();
  second.Write(std::vector<std::uint8_t>{3, 'E', 2});
  RunFor(200ms);
  EXPECT_EQ(report_.lines.size(), 1u);
}

}  // namespace
}  // namespace install
