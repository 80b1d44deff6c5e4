#pragma once

// Helpers for the tests of the network clients: one application object for
// the event loop, bounded event-loop runs, real loopback listeners and peers,
// and a download report that writes down what it was told.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "install/net/DownloadReport.h"

namespace install::testing {

// The one application object of a test program, made on first use and never
// destroyed (tearing it down among the other statics at exit is unsafe).
inline QCoreApplication& TestApplication() {
  static int argc = 1;
  static char name[] = "install_net_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  return *application;
}

// Makes the application before the first test of every test program that
// includes this header, so no socket notifier or timer is ever made without
// one (they would silently never fire).
class ApplicationEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { TestApplication(); }
};
inline ::testing::Environment* const kApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Turns the event loop until done() holds or bound passed; returns done().
// The bound only keeps a broken test from hanging.
inline bool RunUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  TestApplication();
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < bound.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return done();
}

// Turns the event loop for a while, to let anything that would still happen
// happen.
inline void RunFor(std::chrono::milliseconds span) {
  RunUntil([] { return false; }, span);
}

// 127.0.0.1 as a host-order number.
inline constexpr std::uint32_t kLoopback = 0x7F000001;

// An owned socket descriptor.
class Socket {
 public:
  explicit Socket(int fd = -1) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Writes all of bytes (blocking).
  bool Write(std::span<const std::uint8_t> bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Write(const std::string& text) const {
    return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }

  // Reads until count bytes arrived, the peer closed, or 5 s of silence.
  std::vector<std::uint8_t> Read(std::size_t count) const {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) break;
      std::uint8_t chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

  // True when a read would not wait (bytes, a close or an error are there).
  bool Readable() const {
    pollfd readable{fd_, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
  }

  // Closes at once with a reset instead of an orderly close.
  void Reset() {
    const linger reset{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    Close();
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A TCP listener on 127.0.0.1 at a port the system picks. Connections
// complete in the kernel before Accept, so a test can run the client's event
// loop first and accept afterwards.
class Listener {
 public:
  explicit Listener(int backlog = 16) : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kLoopback);
    socklen_t length = sizeof address;
    if (::bind(socket_.fd(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_.fd(), backlog) != 0 ||
        ::getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      socket_.Close();
    }
    port_ = ntohs(address.sin_port);
  }

  std::uint32_t port() const { return port_; }
  bool valid() const { return socket_.valid(); }

  // The next connection, waiting at most 5 s; invalid when none came.
  Socket Accept() const {
    pollfd readable{socket_.fd(), POLLIN, 0};
    if (::poll(&readable, 1, 5000) <= 0) return Socket();
    return Socket(::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }

  // Stops listening; the port then refuses connections.
  void Close() { socket_.Close(); }

 private:
  Socket socket_;
  std::uint32_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (it was just given up).
inline std::uint32_t RefusingPort() {
  Listener listener;
  return listener.port();
}

// A blocking connection to 127.0.0.1:port, for filling a listener's queue.
inline Socket ConnectTo(std::uint32_t port) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(kLoopback);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) socket.Close();
  return socket;
}

// A download report that writes down every report as a line:
// "done", "retry: <text>", "fail: <text>", "progress <bytes>".
class RecordingReport final : public DownloadReport {
 public:
  void PhaseComplete() override { lines.push_back("done"); }
  void ScheduleRetry(const std::string& text) override { lines.push_back("retry: " + text); }
  void Fail(const std::string& text) override { lines.push_back("fail: " + text); }
  void AddProgress(std::int64_t bytes) override { lines.push_back("progress " + std::to_string(bytes)); }

  std::vector<std::string> lines;
};

}  // namespace install::testing
