#pragma once

// Helpers for the peers' tests: a server loop on a thread of its own and a
// blocking raw client that speaks bytes, with time-outs so that a test never
// hangs on a server that stays silent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "peers/common/EventLoop.h"

namespace peers::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Waits until done() holds, looking every millisecond; false when `limit`
// passed first. For events of the loop's thread that a test cannot wait on
// otherwise (counts in EventLoop::Stats).
inline bool Eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs loop.Run() on a thread; stops and joins it when destroyed.
class ServerThread {
 public:
  explicit ServerThread(EventLoop& loop)
      : loop_(loop), thread_([this] {
          std::string error;
          loop_.Run(&error);
        }) {}
  ~ServerThread() {
    loop_.Stop();
    thread_.join();
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

 private:
  EventLoop& loop_;
  std::thread thread_;
};

// A blocking client socket on 127.0.0.1. Every wait ends after `limit`.
class RawClient {
 public:
  static constexpr std::chrono::milliseconds kLimit{10'000};

  explicit RawClient(std::uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  bool Send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // Reads exactly count bytes; fewer when the server closes or `limit`
  // passes first.
  Bytes Read(std::size_t count, std::chrono::milliseconds limit = kLimit) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
      if (!Wait(end)) break;
      std::uint8_t buffer[65536];
      const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

  // Sends what the socket takes without waiting; the count sent.
  std::size_t SendSome(std::span<const std::uint8_t> bytes) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
  }

  // Reads until the server closes (or `limit` passes); closed() tells which.
  Bytes ReadToEnd(std::chrono::milliseconds limit = kLimit) {
    Bytes bytes;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (Wait(end)) {
      std::uint8_t buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) {
        closed_ = true;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }

  // True once ReadToEnd saw the server close.
  bool closed() const { return closed_; }

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  bool Wait(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd_, POLLIN, 0};
    return poll(&watched, 1, static_cast<int>(left.count())) > 0;
  }

  int fd_;
  bool connected_ = false;
  bool closed_ = false;
};

}  // namespace peers::testing
