#include "install/net/PackageClient.h"

#include <QTimer>

#include <algorithm>

namespace install {

PackageClient::PackageClient(const ServerList& casinoServers, std::span<Package> packages,
                             InstallRoot root, DownloadReport& report)
    : NetConnection(casinoServers[0].address, casinoServers[0].port + kPackageServerPortOffset),
      servers_(casinoServers),
      transfer_(*this, report, std::move(root), packages),
      stallClock_(std::make_unique<QTimer>()) {
  stallClock_->setSingleShot(true);
  QObject::connect(stallClock_.get(), &QTimer::timeout, stallClock_.get(), [this] {
    transfer_.OnStalled();
    UpdateStallClock();
  });
}

PackageClient::~PackageClient() {
  // The connection goes first, so no callback reaches a half-destroyed
  // client.
  Disconnect();
}

void PackageClient::Start() {
  paused_ = false;  // a new connection reads from the start
  transfer_.Restart();
  UpdateStallClock();
  if (!ConnectToList(servers_, position_, kPackageServerPortOffset)) transfer_.OnConnectFailed(ConnectFailureText());
}

void PackageClient::SetPaused(bool paused) {
  paused_ = paused;
  NetConnection::SetPaused(paused);
  UpdateStallClock(true);
}

void PackageClient::Abort() {
  Disconnect();
  transfer_.Restart();
  UpdateStallClock();
}

void PackageClient::OnConnected() {
  // A pause asked for while the connection was being made holds from the
  // first byte: the connection turned reads on.
  if (paused_) NetConnection::SetPaused(true);
  transfer_.OnConnected();
  UpdateStallClock(true);
}

void PackageClient::OnConnectFailed(int) {
  transfer_.OnConnectFailed(ConnectFailureText());
  UpdateStallClock();
}

void PackageClient::OnSocketError() {
  transfer_.OnSocketError();
  UpdateStallClock();
}

std::size_t PackageClient::OnReceive(const std::uint8_t* data, std::size_t size) {
  const std::uint64_t progress = transfer_.progress();
  const std::size_t consumed = transfer_.OnReceive({data, size});
  // Only messages that move the transfer on prove the server is working.
  UpdateStallClock(transfer_.progress() != progress);
  return consumed;
}

void PackageClient::OnConnectTimeout() {
  // The attempt is over once its time-out is reported: a connect completing
  // during the dialog's count-down would run a second attempt beside it.
  Disconnect();
  transfer_.OnConnectTimeout();
  UpdateStallClock();
}

bool PackageClient::Send(std::span<const std::uint8_t> bytes) {
  // The checksums of a large installed copy run to megabytes, which a slow
  // line takes longer than one send time-out to carry: each piece gets its
  // own, so only a server that stops taking bytes fails the send.
  constexpr std::size_t kPiece = 64 * 1024;
  bool sent = true;
  for (std::size_t at = 0; sent && at < bytes.size(); at += kPiece) {
    sent = NetConnection::Send(bytes.subspan(at, std::min(kPiece, bytes.size() - at)));
  }
  UpdateStallClock(true);
  return sent;
}

void PackageClient::Reconnect() {
  Disconnect();
  Start();
}

void PackageClient::AdvanceServer() { position_ = NextListPosition(position_); }

void PackageClient::UpdateStallClock(bool restart) {
  if (!transfer_.AwaitingServer() || paused_) {
    stallClock_->stop();
  } else if (restart || !stallClock_->isActive()) {
    stallClock_->start(stallTimeout_);
  }
}

}  // namespace install
