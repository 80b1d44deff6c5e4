#pragma once

// The installer's client of the casino's package servers: the package
// transfer (PackageTransfer) on a real connection (NetConnection). The
// download dialog owns one and drives it:
//
//   PackageClient client(casinoServers, packages, root, report);
//   client.Start();          // game information pass: each package's list
//   ... report.PhaseComplete() ...
//   client.Start();          // package pass: every file into <install>/_patch
//   client.SetPaused(true);  // the Pause button; false resumes
//   client.Abort();          // Cancel or "Resume Later"
//
// After a retried report the dialog counts down and calls Start again: the
// client goes on with the current package of the current pass, on the next
// server of the list. Every report reaches the DownloadReport on the thread
// of the Qt event loop the client was made on (a plain QCoreApplication
// does).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "install/net/NetConnection.h"
#include "install/net/PackageTransfer.h"
#include "install/net/ServerList.h"

class QTimer;

namespace install {

class DownloadReport;
class Package;

class PackageClient : public NetConnection, private PackageLink {
 public:
  // The server must move the transfer on (a message other than a data block
  // that adds nothing to the file) within this time whenever an answer is
  // owed, or the attempt is given up as a communication error.
  static constexpr std::chrono::milliseconds kStallTimeout{60000};

  // A client for the first three of packages (their names are asked for;
  // their sizes are set from the package replies) into the install folder root, talking
  // to the servers of casinoServers at their port + 2052. casinoServers,
  // packages and report belong to the caller and must outlive the client;
  // the list is read at every Start, so the locator may fill it later.
  PackageClient(const ServerList& casinoServers, std::span<Package> packages,
                InstallRoot root, DownloadReport& report);
  ~PackageClient() override;

  // Starts an attempt, unpaused: connects to the servers of the list in turn
  // from the current position. When none can be reached at once, reports
  // "Unable to establish connection." (retried). The outcome arrives as
  // reports.
  void Start();

  // Stops (true) or resumes (false) reading from the server; the stall
  // clock stands still meanwhile.
  void SetPaused(bool paused);

  // Closes the connection and the files; nothing is reported afterwards
  // until the next Start.
  void Abort();

  // Replaces the stall time-out (tests).
  void SetStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }

  // The conversation, for tests and diagnostics.
  const PackageTransfer& transfer() const { return transfer_; }

 protected:
  void OnConnected() override;
  void OnConnectFailed(int error) override;
  void OnSocketError() override;
  std::size_t OnReceive(const std::uint8_t* data, std::size_t size) override;
  void OnConnectTimeout() override;

 private:
  // PackageLink
  bool Send(std::span<const std::uint8_t> bytes) override;
  void Reconnect() override;
  void AdvanceServer() override;

  // Runs the stall clock exactly while the server owes an answer and the
  // client is not paused; restart begins a full time-out again.
  void UpdateStallClock(bool restart = false);

  const ServerList& servers_;          // the casino servers; not owned
  std::size_t position_ = 0;           // the next server to try, kept between attempts
  PackageTransfer transfer_;           // the conversation
  std::unique_ptr<QTimer> stallClock_; // one shot, stallTimeout_
  std::chrono::milliseconds stallTimeout_ = kStallTimeout;
  bool paused_ = false;                // SetPaused(true) is in force
};

}  // namespace install
