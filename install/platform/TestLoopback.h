#pragma once

// For tests only: finding a free port on 127.0.0.1 and asking whether
// something listens on one, for tests that start real servers as programs.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace install {

// A port nobody listens on now (the kernel's choice for port 0); 0 when
// none could be had.
inline int FreeLoopbackPort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

// Whether a connection to `port` on 127.0.0.1 is accepted now.
inline bool LoopbackListening(int port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return connected;
}

// A port P as FreeLoopbackPort gives, chosen so that P + offset is a port
// too and nothing listens on it now (for a server found at a fixed distance
// from an announced port); 0 when `attempts` choices all missed.
inline int FreeLoopbackPortWithPartner(int offset, int attempts = 200) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    const int port = FreeLoopbackPort();
    if (port > 0 && port + offset < 65536 && !LoopbackListening(port + offset)) return port;
  }
  return 0;
}

}  // namespace install
