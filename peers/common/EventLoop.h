#pragma once

// A single-threaded TCP server loop for the casino's peers: one listening
// socket, many clients, non-blocking sockets watched by epoll. Every client
// has a bounded input buffer (the loop stops reading while it is full) and an
// output queue that its session refills only when the queue runs low. A
// client is not read while its output queue is above the high-water mark
// (back-pressure: a client that asks and never reads stops being heard), and
// stated limits bound the rest: clients at once, the time a message may take
// to arrive whole, and the time without a whole message. So a slow or hostile
// client costs a bounded amount of memory and time. Stop is safe to call from
// a signal handler or another thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "peers/common/Clock.h"
#include "peers/common/Endpoint.h"
#include "peers/common/SharedBytes.h"

namespace peers {

class Link;

// What a server does with one client. The loop calls these on its thread;
// none of them may block.
class Session {
 public:
  virtual ~Session() = default;
  // New bytes are at the end of link.Input(); consume whole messages. A
  // session whose replies can outgrow what it reads takes a message only
  // while link.HasRoom(), and takes the rest in OnOutputRoom.
  virtual void OnInput(Link& link) = 0;
  // The output queue ran low: queue more if there is more to send (or take
  // the messages left waiting for room).
  virtual void OnOutputRoom(Link&) {}
  // The time given to link.WakeAfter has come.
  virtual void OnWake(Link&) {}
};

// One client as its session sees it.
class Link {
 public:
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // 1 for the first client the loop accepted, 2 for the next, ...
  std::uint64_t Number() const { return number_; }
  // "a.b.c.d:port" of the client.
  const std::string& Peer() const { return peer_; }

  // Received bytes not consumed yet.
  std::span<const std::uint8_t> Input() const;
  // Drops the first count bytes of Input(): a whole message taken, which
  // restarts the client's idle clock and its next message's deadline.
  void Consume(std::size_t count);
  // A request of several messages begins with the message just consumed:
  // until CloseRequest it must arrive whole within the request deadline,
  // counted from the moment that message began to arrive, and the messages
  // taken meanwhile do not restart that deadline. A request that misses it
  // gets the busy reply, as a message that does.
  void OpenRequest() { requestStart_ = takenStart_; }
  // The open request is whole (or answered): only single messages have a
  // deadline again.
  void CloseRequest() { requestStart_ = Clock::time_point::max(); }
  // While ignoring, the client is not read any more (after an error reply,
  // when nothing it says matters): what it sends is dropped unseen.
  void IgnoreInput() { ignoreInput_ = true; }

  // Queues bytes for the client. The session keeps the queue near
  // kOutputHighWater by checking HasRoom before it queues more. Small
  // replies are copied; a buffer handed over is kept as it is, and shared
  // bytes are queued as a view: everything queued goes out in one gathered
  // write per writable moment.
  void Send(std::span<const std::uint8_t> bytes);
  void Send(std::vector<std::uint8_t>&& bytes);
  void Send(SharedBytes bytes);
  std::size_t Queued() const { return queued_; }
  bool HasRoom() const { return Queued() < kOutputHighWater; }

  // From now on every write carries at most size bytes and the next one
  // waits pause after it (a reply sent in small pieces).
  void SplitWrites(std::size_t size, std::chrono::milliseconds pause);

  // Calls Session::OnWake once after delay (replacing an earlier request).
  void WakeAfter(std::chrono::milliseconds delay);

  // Closes once the queued bytes are written.
  void CloseAfterSending() { closeWhenSent_ = true; }
  // Closes at once; queued bytes are dropped.
  void CloseNow() { closeNow_ = true; }

  static constexpr std::size_t kOutputHighWater = 64 * 1024;
  // The client is read again once its queue is down to this.
  static constexpr std::size_t kOutputLowWater = kOutputHighWater / 2;

 private:
  friend class EventLoop;
  Link(int fd, std::uint64_t number, std::string peer, std::size_t inputLimit)
      : fd_(fd), number_(number), peer_(std::move(peer)), inputLimit_(inputLimit) {}

  int fd_;                                  // the socket; owned by the loop
  std::uint64_t number_;                    // accept order, from 1
  std::string peer_;                        // the client's address and port
  std::size_t inputLimit_;                  // most bytes held unconsumed
  std::vector<std::uint8_t> input_;         // received; unconsumed from inputStart_
  std::size_t inputStart_ = 0;
  // A piece of the output queue: bytes of its own, or a view of shared ones.
  struct Piece {
    std::vector<std::uint8_t> own;
    SharedBytes shared;
    std::size_t start = 0;                  // bytes of it written already
    std::span<const std::uint8_t> Unwritten() const {
      return (shared.owner ? shared.bytes : std::span<const std::uint8_t>(own)).subspan(start);
    }
  };
  // Drops count written bytes from the front of the queue.
  void Written(std::size_t count);

  std::deque<Piece> output_;                // queued, oldest first
  std::size_t queued_ = 0;                  // unwritten bytes of output_
  std::size_t splitSize_ = 0;               // 0: writes of any size
  std::chrono::milliseconds splitPause_{0};
  Clock::time_point nextWrite_{};           // a split write waits until then
  Clock::time_point wake_ = Clock::time_point::max();  // OnWake due then
  Clock::time_point lastActivity_;          // last whole message taken or byte written
  Clock::time_point messageStart_ = Clock::time_point::max();  // the oldest untaken input arrived then
  Clock::time_point takenStart_{};          // the message last consumed began to arrive then
  Clock::time_point requestStart_ = Clock::time_point::max();  // the open request began then
  std::size_t noted_ = 0;                   // bytes held for it at the last count (EventLoop::Stats)
  bool readPaused_ = false;                 // its queue passed the high-water mark: not read
  bool ignoreInput_ = false;
  bool closeWhenSent_ = false;
  bool closeNow_ = false;
  bool wantWrite_ = false;                  // the socket was full: wait for writability
  bool turnedAway_ = false;                 // only told busyReply; not a client
  std::uint32_t interest_ = 0;              // the epoll events watched now
  std::unique_ptr<Session> session_;
};

struct EventLoopOptions {
  std::size_t maxClients = 512;             // further clients get `busyReply` and are closed
  std::vector<std::uint8_t> busyReply{};    // what a client refused by a limit reads before the close
  // How long a client over the limit is kept open after its busy reply. An
  // installer reports a close as one more failure, so one that reads the
  // reply and then sees the close would count two retries; kept open, it
  // leaves by itself. At most maxClients are kept so; the rest close at once.
  std::chrono::milliseconds busyGrace{0};
  std::size_t inputLimit = 4096;            // per client; at least one whole message
  // A message begun must arrive whole (and be taken) within this, or the
  // client gets `busyReply` and is closed after the grace. 0: no deadline.
  std::chrono::milliseconds requestDeadline{0};
  // No whole message taken from the client and no byte written to it for
  // this long: closed. Bytes that do not make a message do not count.
  std::chrono::milliseconds idleTimeout{std::chrono::minutes(2)};
  std::function<void(std::string_view)> log{};  // one line per event worth telling; none: quiet
};

// What the loop holds for its clients: their untaken input and queued
// output, counted after every session call (for tests and benchmarks).
struct LoopStats {
  std::size_t clients = 0;              // connected now, as ClientCount
  std::size_t accepted = 0;             // connections accepted so far, refused ones too
  std::size_t heldBytes = 0;            // for all clients now
  std::size_t peakHeldBytes = 0;        // for all clients, the most so far
  std::size_t peakHeldPerClient = 0;    // for one client, the most so far
  std::size_t refused = 0;              // clients a limit refused so far
};

class EventLoop {
 public:
  using SessionFactory = std::function<std::unique_ptr<Session>(Link& link)>;

  EventLoop(EventLoopOptions options, SessionFactory factory);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Binds and listens at endpoint (port 0: a free port). False with a reason
  // in *error when that fails.
  bool Listen(const Endpoint& endpoint, std::string* error);

  // The address actually listened at (its port filled in).
  const Endpoint& Listening() const { return listening_; }

  // Serves until Stop is called, then closes every client and the listening
  // socket. False with a reason when the loop cannot run.
  bool Run(std::string* error);

  // Serves a connected socket (owned from now on) as a client, without a
  // listening socket: for tests and fuzzing over a socket pair.
  void Adopt(int fd);

  // Serves until no client is left (or Stop); false with a reason when the
  // loop cannot run.
  bool ServeUntilNoClients(std::string* error);

  // Makes Run return soon. Async-signal-safe; callable from any thread, also
  // before Run starts.
  void Stop();

  // Makes the loop look at its deadlines now (after a test moved the clock
  // with Clock::AdvanceForTests). Callable from any thread.
  void CheckTimers();

  // The counts of LoopStats; callable from any thread.
  LoopStats Stats() const;

  // Offers client `number` (Link::Number) room for output again soon: its
  // session's OnOutputRoom is called on the loop's thread if its queue is
  // low and it is still connected. For work done on other threads that has
  // bytes ready for the client. Callable from any thread.
  void Nudge(std::uint64_t number);

  // Clients connected now, those kept open after a busy reply not counted
  // (for tests and logs; call on the loop's thread or after Run returned).
  std::size_t ClientCount() const { return links_.size() - turnedAway_; }

 private:
  bool Serve(const std::function<bool()>& done, std::string* error);
  void Accept();
  // Serves fd as a client; with turnedAway, only tells it busyReply and
  // keeps it open for busyGrace.
  void AddClient(int fd, const std::string& peer, bool turnedAway = false);
  void HandleReadable(Link& link, bool hungUp);
  // Writes what is queued (asking the session for more while there is
  // room), closes when asked to, and updates what epoll watches.
  void Pump(Link& link);
  void UpdateInterest(Link& link);
  void Close(int fd);
  // Refuses a client a limit does not let in any more: it reads busyReply
  // and is closed after busyGrace, or at once when no grace is given.
  void Refuse(Link& link, const std::string& why);
  // Counts what the loop holds for the client with socket fd, if still open.
  void Note(int fd);
  void Note(Link& link);
  // True when the client has a message or a request under way that must
  // arrive in time.
  bool RequestDeadlineApplies(const Link& link) const;
  // When the message or request under way that must arrive first began.
  static Clock::time_point DeadlineStart(const Link& link);
  void Log(const std::string& line) const;
  // A log line about a refused client, at most one a second; the lines left
  // out are counted in the next.
  void Warn(const std::string& line);
  int TimeoutMs(Clock::time_point now) const;
  // Pumps the clients nudged from other threads since the last time.
  void PumpNudged();
  void RunTimers(Clock::time_point now);

  EventLoopOptions options_;
  SessionFactory factory_;
  int epoll_ = -1;                          // the loop's epoll instance
  int listener_ = -1;                       // listening socket
  int wake_ = -1;                           // eventfd that Stop and CheckTimers write
  std::atomic<bool> stopping_{false};       // Stop was called
  Endpoint listening_;
  std::uint64_t accepted_ = 0;              // clients accepted so far
  Clock::time_point acceptResume_ = Clock::time_point::max();  // accepting paused until then
  std::unordered_map<int, std::unique_ptr<Link>> links_;  // by socket
  std::unordered_map<std::uint64_t, int> sockets_;        // the links' sockets by number
  std::mutex nudgeMutex_;                   // guards nudged_
  std::vector<std::uint64_t> nudged_;       // clients nudged, not pumped yet
  std::size_t turnedAway_ = 0;              // links_ kept open after a busy reply
  Clock::time_point nextWarning_{};         // Warn logs again from then
  std::size_t unwarned_ = 0;                // warnings left out since the last one
  std::size_t held_ = 0;                    // sum of the links' noted_
  std::atomic<std::size_t> clients_{0};     // the counts Stats reports
  std::atomic<std::size_t> acceptedCount_{0};
  std::atomic<std::size_t> heldBytes_{0};
  std::atomic<std::size_t> peakHeldBytes_{0};
  std::atomic<std::size_t> peakHeldPerClient_{0};
  std::atomic<std::size_t> refused_{0};
};

}  // namespace peers
