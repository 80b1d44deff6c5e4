#include "install/net/NetConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include "install/net/ProtocolMessages.h"
#include "install/platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace install {
namespace {

int networkingRegistrations = 0;     // InitNetworking calls not yet undone
struct sigaction previousPipeAction;  // what SIGPIPE did before the first call

}  // namespace

bool InitNetworking() {
  if (networkingRegistrations > 0) {
    ++networkingRegistrations;
    return true;
  }
  // Every send passes MSG_NOSIGNAL already; ignoring the signal as well
  // covers any write to a socket the platform or a library makes.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, &previousPipeAction) != 0) return false;
  networkingRegistrations = 1;
  return true;
}

void ShutdownNetworking() {
  if (networkingRegistrations == 0) return;
  if (--networkingRegistrations == 0) sigaction(SIGPIPE, &previousPipeAction, nullptr);
}

NetConnection::NetConnection(std::uint32_t address, std::uint32_t port)
    : buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kReceiveBufferSize)),
      address_(address),
      port_(port),
      connectTimer_(std::make_unique<QTimer>()) {
  connectTimer_->setSingleShot(true);
  QObject::connect(connectTimer_.get(), &QTimer::timeout, connectTimer_.get(), [this] { OnTimer(); });
}

NetConnection::~NetConnection() { Disconnect(); }

bool NetConnection::Connect() {
  const int error = StartConnect();
  if (error == 0) return true;
  OnConnectFailed(error);
  return false;
}

int NetConnection::StartConnect() {
  Disconnect();
  fill_ = 0;  // half a message of an earlier peer never joins the next reply
  connected_ = false;
  // Address 0 is no server (connecting to it would reach this machine).
  if (address_ == 0) return EADDRNOTAVAIL;
  if (port_ == 0 || port_ > 65535) return EINVAL;
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (socket_ < 0) {
    socket_ = -1;
    return errno;
  }
  ++generation_;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port_));
  peer.sin_addr.s_addr = htonl(address_);
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0 && errno != EINPROGRESS) {
    const int error = errno;
    Disconnect();
    return error;
  }
  // Writable means the connect has an outcome, success or failure.
  connectNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
  QObject::connect(connectNotifier_.get(), &QSocketNotifier::activated, connectNotifier_.get(),
                   [this, generation = generation_] {
                     if (generation == generation_) OnConnectOutcome();
                   });
  connectTimer_->start(connectTimeout_);
  return 0;
}

std::string NetConnection::ConnectFailureText() const {
  return WithSystemReason(kTextUnableToConnect, ServerText({address_, port_}), connectError_);
}

bool NetConnection::ConnectToList(const ServerList& list, std::size_t& position, std::uint32_t portOffset) {
  for (std::size_t attempt = 0; attempt < list.size(); ++attempt) {
    const ServerEntry& entry = list[position];
    // A port pushed past 65535 by the offset is no server either.
    SetServer(entry.address, entry.port <= 65535 - portOffset ? entry.port + portOffset : 0);
    connectError_ = StartConnect();
    if (connectError_ == 0) return true;
    position = NextListPosition(position);
  }
  return false;
}

void NetConnection::OnConnectOutcome() {
  connectTimer_->stop();
  connected_ = true;
  Release(connectNotifier_);
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) {
    // Closed before the callback, so the callback may start again.
    Disconnect();
    connectError_ = error;
    OnConnectFailed(error);
    return;
  }
  readNotifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
  QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, readNotifier_.get(),
                   [this, generation = generation_] {
                     if (generation == generation_) OnReadable();
                   });
  readsOff_ = false;
  OnConnected();
}

void NetConnection::OnReadable() {
  // One read takes what the socket holds, up to the buffer's room; a read
  // that filled the room suggests more is waiting, and a read now saves a
  // trip through the event loop. The bytes taken per event are bounded so
  // that the window keeps turning.
  std::size_t taken = 0;
  while (taken < kBytesPerEvent) {
    // A full buffer that its reader will not drain breaks the framing: no
    // message of either server is that long.
    if (fill_ == kReceiveBufferSize) {
      Disconnect();
      OnSocketError();
      return;
    }
    const std::size_t room = kReceiveBufferSize - fill_;
    const ssize_t received = ::recv(socket_, buffer_.get() + fill_, room, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (received <= 0) {  // a read error, or the peer closed
      Disconnect();
      OnSocketError();
      return;
    }
    fill_ += static_cast<std::size_t>(received);
    taken += static_cast<std::size_t>(received);
    const std::uint64_t generation = generation_;
    const std::size_t consumed = std::min(OnReceive(buffer_.get(), fill_), fill_);
    if (generation != generation_) return;  // the callback closed or restarted the connection
    // What is left is part of one message: a short move.
    if (consumed > 0) std::memmove(buffer_.get(), buffer_.get() + consumed, fill_ - consumed);
    fill_ -= consumed;
    // Paused by the callback, or the socket had no more than this.
    if (readsOff_ || static_cast<std::size_t>(received) < room) return;
  }
}

void NetConnection::OnTimer() {
  if (socket_ >= 0 && !connected_) OnConnectTimeout();
}

void NetConnection::Disconnect() {
  connectTimer_->stop();
  Release(connectNotifier_);
  Release(readNotifier_);
  if (socket_ < 0) return;
  const linger reset{1, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  ::close(socket_);
  socket_ = -1;
  readsOff_ = true;
  ++generation_;
}

bool NetConnection::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return true;
  if (socket_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + sendTimeout_;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t accepted = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (accepted > 0) {
      sent += static_cast<std::size_t>(accepted);
      continue;
    }
    if (accepted < 0 && errno == EINTR) continue;
    if (accepted < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() > 0) {
        pollfd writable{socket_, POLLOUT, 0};
        const int ready = ::poll(&writable, 1, static_cast<int>(left.count()));
        if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
      }
    }
    Disconnect();
    return false;
  }
  return true;
}

void NetConnection::SetPaused(bool paused) {
  if (socket_ < 0 || readNotifier_ == nullptr || paused == readsOff_) return;
  readNotifier_->setEnabled(!paused);
  readsOff_ = paused;
}

void NetConnection::Release(std::unique_ptr<QSocketNotifier>& notifier) {
  if (notifier == nullptr) return;
  notifier->setEnabled(false);
  // Deleted from the event loop: this may run inside the notifier's own signal.
  notifier.release()->deleteLater();
}

}  // namespace install
