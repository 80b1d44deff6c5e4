#pragma once

// One TCP connection to a casino server, driven by the user-interface
// thread's event loop: a non-blocking IPv4 socket watched by socket
// notifiers, with a one-shot timer for the connect. Nothing here blocks
// except Send on a full socket (bounded). The locator and package clients
// derive from it and receive the connection's events through five virtual
// callbacks, all made from the event loop:
//
//   OnConnected       the connection is up and reads are on
//   OnConnectFailed   the attempt failed (the socket is already closed)
//   OnSocketError     a read failed or the peer closed (socket already closed)
//   OnReceive         bytes arrived; the callback says how many it consumed
//   OnConnectTimeout  no connect outcome within the time-out
//
// Disconnect and Connect may be called from inside any callback; events of a
// socket that was closed meanwhile are dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "install/net/ServerList.h"

class QSocketNotifier;
class QTimer;

namespace install {

// Prepares the process for network connections: a connection the peer broke
// never raises SIGPIPE. Counted: only the first call acts. False when that
// failed (nothing is changed then); the installer cannot download.
bool InitNetworking();

// Undoes InitNetworking when the last registration goes away.
void ShutdownNetworking();

class NetConnection {
 public:
  // Bytes one read may take. Every message of both servers is at most 255
  // bytes, so any size above that keeps the framing; a large buffer lets a
  // readable event take what a fast server has queued in a few reads
  // instead of one read per kilobyte. Allocated once per connection.
  static constexpr std::size_t kReceiveBufferSize = 256 * 1024;
  // Bytes one readable event may take before the event loop runs again, so
  // the window keeps turning while a fast server keeps the socket full.
  static constexpr std::size_t kBytesPerEvent = 4 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kConnectTimeout{30000};
  // The longest Send waits for a full socket to take more bytes.
  static constexpr std::chrono::milliseconds kSendTimeout{30000};

  // A closed connection to address:port. Needs a Qt event loop on this thread
  // to receive events.
  NetConnection(std::uint32_t address, std::uint32_t port);
  // Disconnects; no callback follows.
  virtual ~NetConnection();

  NetConnection(const NetConnection&) = delete;
  NetConnection& operator=(const NetConnection&) = delete;

  // Starts a connection to the stored server, closing any open socket first
  // and starting with an empty receive buffer. True: the attempt is pending
  // and exactly one of OnConnected, OnConnectFailed or OnConnectTimeout
  // follows. False: it failed at once (no socket, address 0, bad port,
  // connect refused) and OnConnectFailed has been called.
  bool Connect();

  // Closes the socket at once with a reset (linger 0), drops its notifiers
  // and the connect timer. Safe at any time, also without a socket.
  void Disconnect();

  // Sends all of bytes. Waits for a full socket to drain for at most the send
  // time-out. False after a send error or that time-out, with the socket
  // closed. True at once for nothing to send.
  bool Send(std::span<const std::uint8_t> bytes);

  // Stops (true) or resumes (false) the delivery of reads and peer close
  // without closing the socket; bytes wait in the socket meanwhile. Does
  // nothing without an open connection or when nothing changes.
  void SetPaused(bool paused);

  // True while there is a socket (connecting, open or paused).
  bool HasSocket() const { return socket_ >= 0; }

  // Replace the time-outs (tests).
  void SetConnectTimeout(std::chrono::milliseconds timeout) { connectTimeout_ = timeout; }
  void SetSendTimeout(std::chrono::milliseconds timeout) { sendTimeout_ = timeout; }

 protected:
  virtual void OnConnected() {}
  // error is the errno of the failure.
  virtual void OnConnectFailed(int error) { (void)error; }
  virtual void OnSocketError() {}
  // Called with every byte held after each read. Returns how many bytes at
  // the start were consumed, 0 while only part of a message is at hand.
  // Bytes not consumed stay for the next call.
  virtual std::size_t OnReceive(const std::uint8_t* data, std::size_t size) {
    (void)data;
    return size;
  }
  virtual void OnConnectTimeout() {}

  // "Unable to establish connection." with the server last tried and the
  // system's reason on a second line.
  std::string ConnectFailureText() const;

  // Sets the server the next Connect goes to.
  void SetServer(std::uint32_t address, std::uint32_t port) {
    address_ = address;
    port_ = port;
  }

  // Connects to the servers of list in turn, from position on, each at its
  // port + portOffset, until one attempt is pending (true). An immediate
  // failure calls no callback and moves position on to the next entry; after
  // four of them position is back where it began and the result is false.
  bool ConnectToList(const ServerList& list, std::size_t& position, std::uint32_t portOffset);

 private:
  // Opens the socket and starts the connect; the errno of an immediate
  // failure, or 0 when the attempt is pending.
  int StartConnect();
  void OnConnectOutcome();
  // Reads what the socket holds and hands it to OnReceive, a buffer at a
  // time, up to kBytesPerEvent.
  void OnReadable();
  void OnTimer();
  // Disables and releases a notifier, so it never fires for a later socket
  // that gets the same descriptor.
  static void Release(std::unique_ptr<QSocketNotifier>& notifier);

  std::unique_ptr<std::uint8_t[]> buffer_;                 // kReceiveBufferSize bytes received, not yet consumed
  std::size_t fill_ = 0;                                   // valid bytes at the start of buffer_
  std::uint32_t address_;                                  // host-order IPv4 number
  std::uint32_t port_;
  int socket_ = -1;                                        // -1 when closed
  int connectError_ = 0;                                   // errno of the last failed connect
  bool readsOff_ = true;                                   // reads and close not being delivered
  bool connected_ = false;                                 // the connect outcome has arrived
  std::uint64_t generation_ = 0;                           // counts sockets opened and closed
  std::unique_ptr<QSocketNotifier> connectNotifier_;       // writable: the connect outcome
  std::unique_ptr<QSocketNotifier> readNotifier_;          // readable: data or peer close
  std::unique_ptr<QTimer> connectTimer_;                   // one shot, connectTimeout_
  std::chrono::milliseconds connectTimeout_ = kConnectTimeout;
  std::chrono::milliseconds sendTimeout_ = kSendTimeout;
};

}  // namespace install
