#include "peers/common/EventLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace peers {

namespace {

using std::chrono::milliseconds;

// How long the loop stops accepting when it has run out of descriptors.
constexpr milliseconds kAcceptBackoff{500};
// Bytes one client may write, and time its session may take making them,
// before the others get their turn.
constexpr std::size_t kFairShare = 1 << 20;
constexpr milliseconds kFairTime{20};
// Connections accepted per turn of the loop at most.
constexpr int kAcceptBatch = 32;
// Refusals are logged at most this often, so a flood cannot flood the log.
constexpr milliseconds kWarningInterval{1000};
// Pieces of the output queue gathered into one write at most.
constexpr std::size_t kGatherPieces = 64;
// Small replies are copied onto the last piece of the queue up to this size,
// so that a run of them makes one piece.
constexpr std::size_t kJoinedPiece = 16 * 1024;

// "10 s", or "250 ms" for a time of no whole seconds.
std::string DurationText(milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

std::string ErrorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

sockaddr_in SocketAddress(const Endpoint& endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

// A client over the limit: it reads the busy reply and is closed after the
// grace, or when it leaves first. What it sends is dropped.
class TurnedAwaySession : public Session {
 public:
  TurnedAwaySession(Link& link, std::span<const std::uint8_t> reply, milliseconds grace) {
    link.IgnoreInput();
    link.Send(reply);
    link.WakeAfter(grace);
  }
  void OnInput(Link&) override {}
  void OnWake(Link& link) override { link.CloseNow(); }
};

}  // namespace

std::span<const std::uint8_t> Link::Input() const {
  return std::span<const std::uint8_t>(input_).subspan(inputStart_);
}

void Link::Consume(std::size_t count) {
  if (count == 0) return;
  inputStart_ += std::min(count, input_.size() - inputStart_);
  // A whole message was taken: the client is not idle, and the next message
  // (if it has begun) has its own deadline.
  lastActivity_ = Clock::now();
  takenStart_ = std::min(messageStart_, lastActivity_);
  messageStart_ = lastActivity_;
  if (inputStart_ == input_.size()) {
    input_.clear();
    inputStart_ = 0;
    messageStart_ = Clock::time_point::max();
  }
}

void Link::Send(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (output_.empty() || output_.back().shared.owner || output_.back().own.size() + bytes.size() > kJoinedPiece) {
    output_.emplace_back();
  }
  std::vector<std::uint8_t>& own = output_.back().own;
  own.insert(own.end(), bytes.begin(), bytes.end());
  queued_ += bytes.size();
}

void Link::Send(std::vector<std::uint8_t>&& bytes) {
  if (bytes.size() <= kJoinedPiece / 4) return Send(std::span<const std::uint8_t>(bytes));
  queued_ += bytes.size();
  output_.emplace_back().own = std::move(bytes);
}

void Link::Send(SharedBytes bytes) {
  if (bytes.empty()) return;
  if (!bytes.owner) return Send(bytes.bytes);
  queued_ += bytes.size();
  output_.emplace_back().shared = std::move(bytes);
}

void Link::Written(std::size_t count) {
  queued_ -= count;
  while (count > 0) {
    Piece& front = output_.front();
    const std::size_t left = front.Unwritten().size();
    if (count < left) {
      front.start += count;
      return;
    }
    count -= left;
    output_.pop_front();
  }
}

void Link::SplitWrites(std::size_t size, std::chrono::milliseconds pause) {
  splitSize_ = size;
  splitPause_ = pause;
}

void Link::WakeAfter(std::chrono::milliseconds delay) { wake_ = Clock::now() + delay; }

EventLoop::EventLoop(EventLoopOptions options, SessionFactory factory)
    : options_(std::move(options)), factory_(std::move(factory)) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ >= 0 && wake_ >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  }
}

EventLoop::~EventLoop() {
  while (!links_.empty()) Close(links_.begin()->first);
  if (listener_ >= 0) close(listener_);
  if (wake_ >= 0) close(wake_);
  if (epoll_ >= 0) close(epoll_);
}

bool EventLoop::Listen(const Endpoint& endpoint, std::string* error) {
  if (epoll_ < 0 || wake_ < 0) {
    *error = "cannot create the event loop";
    return false;
  }
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    *error = ErrorText("socket");
    return false;
  }
  const int on = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = SocketAddress(endpoint);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    *error = ErrorText(("bind " + endpoint.ToString()).c_str());
    return false;
  }
  if (listen(listener_, SOMAXCONN) != 0) {
    *error = ErrorText("listen");
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  listening_ = Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event) != 0) {
    *error = ErrorText("epoll_ctl");
    return false;
  }
  return true;
}

void EventLoop::Stop() {
  stopping_.store(true);
  CheckTimers();
}

void EventLoop::CheckTimers() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

void EventLoop::Nudge(std::uint64_t number) {
  bool first = false;
  {
    const std::lock_guard lock(nudgeMutex_);
    first = nudged_.empty();
    nudged_.push_back(number);
  }
  if (first) CheckTimers();
}

void EventLoop::PumpNudged() {
  std::vector<std::uint64_t> nudged;
  {
    const std::lock_guard lock(nudgeMutex_);
    nudged.swap(nudged_);
  }
  for (const std::uint64_t number : nudged) {
    const auto socket = sockets_.find(number);
    if (socket == sockets_.end()) continue;  // gone meanwhile
    const int fd = socket->second;
    Pump(*links_.at(fd));
    Note(fd);
  }
}

LoopStats EventLoop::Stats() const {
  return LoopStats{.clients = clients_.load(),
                   .accepted = acceptedCount_.load(),
                   .heldBytes = heldBytes_.load(),
                   .peakHeldBytes = peakHeldBytes_.load(),
                   .peakHeldPerClient = peakHeldPerClient_.load(),
                   .refused = refused_.load()};
}

bool EventLoop::Run(std::string* error) {
  if (listener_ < 0) {
    *error = "not listening";
    return false;
  }
  return Serve([] { return false; }, error);
}

bool EventLoop::ServeUntilNoClients(std::string* error) {
  return Serve([this] { return links_.empty(); }, error);
}

void EventLoop::Adopt(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  ++accepted_;
  acceptedCount_.store(accepted_);
  AddClient(fd, "adopted");
}

bool EventLoop::Serve(const std::function<bool()>& done, std::string* error) {
  std::array<epoll_event, 64> events;
  while (!done()) {
    const int count = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), TimeoutMs(Clock::now()));
    if (count < 0) {
      if (errno == EINTR) continue;
      *error = ErrorText("epoll_wait");
      return false;
    }
    bool acceptable = false;
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(wake_, &count, sizeof count);
        if (!stopping_.load()) {
          PumpNudged();
          continue;  // otherwise only a look at the timers
        }
        while (!links_.empty()) Close(links_.begin()->first);
        return true;
      }
      if (fd == listener_) {
        acceptable = true;
        continue;
      }
      const auto found = links_.find(fd);
      if (found == links_.end()) continue;
      Link& link = *found->second;
      if (events[i].events & EPOLLOUT) link.wantWrite_ = false;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
        HandleReadable(link, (events[i].events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0);
        if (!links_.contains(fd)) continue;
      }
      Pump(link);
      Note(fd);
    }
    // New clients come after the known ones' events, so that clients that
    // left are counted out before newcomers are counted against the limit.
    if (acceptable) Accept();
    RunTimers(Clock::now());
  }
  return true;
}

void EventLoop::Accept() {
  // A few at a time: a burst of connects that close at once is seen going
  // (on the next turn) before it can fill every slot.
  for (int taken = 0; taken < kAcceptBatch; ++taken) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // Out of descriptors: stop accepting for a moment instead of
        // spinning on a listener that stays readable.
        Log(ErrorText("accept"));
        epoll_event event{};
        event.data.fd = listener_;
        epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
        acceptResume_ = Clock::now() + kAcceptBackoff;
      }
      return;  // EAGAIN, or an aborted connection
    }
    ++accepted_;
    acceptedCount_.store(accepted_);
    const std::string peer = Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)}.ToString();
    if (links_.size() - turnedAway_ >= options_.maxClients) {
      ++refused_;
      Warn("client " + std::to_string(accepted_) + " from " + peer + " turned away: too many clients (at most " +
           std::to_string(options_.maxClients) + ")");
      if (options_.busyGrace.count() > 0 && !options_.busyReply.empty() && turnedAway_ < options_.maxClients) {
        AddClient(fd, peer, true);
        continue;
      }
      if (!options_.busyReply.empty()) {
        [[maybe_unused]] const ssize_t sent =
            send(fd, options_.busyReply.data(), options_.busyReply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      close(fd);
      continue;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    AddClient(fd, peer);
  }
}

void EventLoop::AddClient(int fd, const std::string& peer, bool turnedAway) {
  auto link = std::unique_ptr<Link>(new Link(fd, accepted_, peer, options_.inputLimit));
  link->lastActivity_ = Clock::now();
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
    close(fd);
    return;
  }
  link->interest_ = event.events;
  Link& added = *link;
  sockets_.emplace(added.number_, fd);
  links_.emplace(fd, std::move(link));
  if (turnedAway) {
    added.turnedAway_ = true;
    ++turnedAway_;
    added.session_ = std::make_unique<TurnedAwaySession>(added, options_.busyReply, options_.busyGrace);
  } else {
    added.session_ = factory_(added);
  }
  clients_.store(ClientCount());
  Pump(added);
  Note(fd);
}

void EventLoop::HandleReadable(Link& link, bool hungUp) {
  // Reads at most what the input buffer has room for; the rest waits in the
  // socket until the session consumes. While its replies pile up unread, or
  // once nothing it says matters (ignoring), the client is not read at all:
  // a refused flood costs no more than a quiet client.
  const std::size_t held = link.input_.size() - link.inputStart_;
  const std::size_t room = link.inputLimit_ - std::min(held, link.inputLimit_);
  if (room == 0 || link.readPaused_ || link.ignoreInput_) {
    // The client sent its end (or the connection broke) while it is not
    // read: it will never read a reply, and the end cannot be read past the
    // bytes it left. It is gone all the same.
    if (hungUp) Close(link.fd_);
    return;
  }
  if (link.inputStart_ > 0) {
    link.input_.erase(link.input_.begin(), link.input_.begin() + static_cast<std::ptrdiff_t>(link.inputStart_));
    link.inputStart_ = 0;
  }
  link.input_.resize(held + room);
  const ssize_t count = recv(link.fd_, link.input_.data() + held, room, 0);
  link.input_.resize(held + static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
  if (count < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
    Close(link.fd_);
    return;
  }
  if (count == 0) {
    // The installer never half-closes: the client is gone.
    Close(link.fd_);
    return;
  }
  // Bytes alone do not refresh the idle clock; they start the deadline of
  // the message they begin.
  if (held == 0) link.messageStart_ = Clock::now();
  link.session_->OnInput(link);
  Note(link);
}

void EventLoop::Pump(Link& link) {
  const Clock::time_point now = Clock::now();
  bool blocked = false;
  std::size_t written = 0;
  for (;;) {
    if (written >= kFairShare || Clock::now() - now > kFairTime) {
      // Other clients get their turn; epoll reports this one writable again.
      blocked = true;
      break;
    }
    if (link.closeNow_) {
      Close(link.fd_);
      return;
    }
    if (link.Queued() < Link::kOutputHighWater / 2 && !link.closeWhenSent_) {
      link.session_->OnOutputRoom(link);
      if (link.closeNow_) continue;
    }
    if (link.Queued() == 0 || now < link.nextWrite_) break;
    // Everything queued in one gathered write (a split write: its size).
    std::array<iovec, kGatherPieces> pieces;
    std::size_t count = 0;
    std::size_t size = 0;
    const std::size_t most = link.splitSize_ > 0 ? link.splitSize_ : SIZE_MAX;
    for (auto piece = link.output_.begin(); piece != link.output_.end() && count < pieces.size() && size < most; ++piece) {
      const std::span<const std::uint8_t> bytes = piece->Unwritten();
      const std::size_t take = std::min(bytes.size(), most - size);
      pieces[count++] = iovec{const_cast<std::uint8_t*>(bytes.data()), take};
      size += take;
    }
    msghdr message{};
    message.msg_iov = pieces.data();
    message.msg_iovlen = count;
    const ssize_t sent = sendmsg(link.fd_, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        blocked = true;
        break;
      }
      if (errno == EINTR) continue;
      Close(link.fd_);
      return;
    }
    link.Written(static_cast<std::size_t>(sent));
    written += static_cast<std::size_t>(sent);
    link.lastActivity_ = now;
    if (link.splitSize_ > 0 && link.splitPause_.count() > 0) {
      link.nextWrite_ = now + link.splitPause_;
      break;
    }
  }
  if (link.closeWhenSent_ && link.Queued() == 0) {
    Close(link.fd_);
    return;
  }
  link.wantWrite_ = blocked;
  UpdateInterest(link);
}

void EventLoop::UpdateInterest(Link& link) {
  // Back-pressure: a client whose queue passed the high-water mark is not
  // read until the queue is down to the low-water mark.
  if (link.Queued() > Link::kOutputHighWater) {
    link.readPaused_ = true;
  } else if (link.Queued() <= Link::kOutputLowWater) {
    link.readPaused_ = false;
  }
  // The client's end is watched always, also while its input is full.
  std::uint32_t interest = EPOLLRDHUP;
  if (!link.readPaused_ && !link.ignoreInput_ && link.input_.size() - link.inputStart_ < link.inputLimit_) {
    interest |= EPOLLIN;
  }
  if (link.wantWrite_) interest |= EPOLLOUT;
  if (interest == link.interest_) return;
  epoll_event event{};
  event.events = interest;
  event.data.fd = link.fd_;
  epoll_ctl(epoll_, EPOLL_CTL_MOD, link.fd_, &event);
  link.interest_ = interest;
}

void EventLoop::Close(int fd) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  const auto found = links_.find(fd);
  if (found != links_.end() && found->second->ignoreInput_) {
    // What an ignored client sent was left unread; a little of it is taken
    // now, so that the close reaches it as an end rather than a reset that
    // could destroy the reply it has not read yet.
    std::array<std::uint8_t, 16 * 1024> scratch;
    for (int i = 0; i < 4 && recv(fd, scratch.data(), scratch.size(), MSG_DONTWAIT) > 0; ++i) {
    }
  }
  close(fd);
  if (found != links_.end()) {
    if (found->second->turnedAway_) --turnedAway_;
    sockets_.erase(found->second->number_);
    held_ -= found->second->noted_;
    heldBytes_.store(held_);
  }
  links_.erase(fd);
  clients_.store(ClientCount());
}

void EventLoop::Refuse(Link& link, const std::string& why) {
  ++refused_;
  Warn("client " + std::to_string(link.number_) + " from " + link.peer_ + " refused: " + why);
  if (link.turnedAway_ || options_.busyReply.empty()) {
    link.CloseNow();
    return;
  }
  if (options_.busyGrace.count() == 0 || turnedAway_ >= options_.maxClients) {
    link.ignoreInput_ = true;
    link.Send(options_.busyReply);
    link.CloseAfterSending();
    return;
  }
  // From now on the client is one that was turned away: what it sent is
  // dropped, and only the busy reply is left for it to read, for the grace.
  link.lastActivity_ = Clock::now();
  link.input_.clear();
  link.inputStart_ = 0;
  link.messageStart_ = Clock::time_point::max();
  link.requestStart_ = Clock::time_point::max();
  link.turnedAway_ = true;
  ++turnedAway_;
  clients_.store(ClientCount());
  link.session_ = std::make_unique<TurnedAwaySession>(link, options_.busyReply, options_.busyGrace);
}

void EventLoop::Note(int fd) {
  const auto found = links_.find(fd);
  if (found != links_.end()) Note(*found->second);
}

void EventLoop::Note(Link& link) {
  const std::size_t held = link.Queued() + link.input_.size() - link.inputStart_;
  held_ = held_ - link.noted_ + held;
  link.noted_ = held;
  heldBytes_.store(held_);
  if (held_ > peakHeldBytes_.load()) peakHeldBytes_.store(held_);
  if (held > peakHeldPerClient_.load()) peakHeldPerClient_.store(held);
}

bool EventLoop::RequestDeadlineApplies(const Link& link) const {
  return options_.requestDeadline.count() > 0 && !link.ignoreInput_ && !link.turnedAway_ &&
         DeadlineStart(link) != Clock::time_point::max();
}

Clock::time_point EventLoop::DeadlineStart(const Link& link) {
  return std::min(link.messageStart_, link.requestStart_);
}

void EventLoop::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void EventLoop::Warn(const std::string& line) {
  const Clock::time_point now = Clock::now();
  if (now < nextWarning_) {
    ++unwarned_;
    return;
  }
  std::string text = "warning: " + line;
  if (unwarned_ > 0) text += " (and " + std::to_string(unwarned_) + " more refused before it)";
  Log(text);
  unwarned_ = 0;
  nextWarning_ = now + kWarningInterval;
}

int EventLoop::TimeoutMs(Clock::time_point now) const {
  Clock::time_point due = acceptResume_;
  for (const auto& [fd, link] : links_) {
    due = std::min(due, link->wake_);
    if (link->Queued() > 0 && !link->wantWrite_) due = std::min(due, link->nextWrite_);
    due = std::min(due, link->lastActivity_ + options_.idleTimeout);
    if (RequestDeadlineApplies(*link)) due = std::min(due, DeadlineStart(*link) + options_.requestDeadline);
  }
  if (due == Clock::time_point::max()) return -1;
  if (due <= now) return 0;
  // Round up, so a timer is never polled for a moment too early.
  const auto wait = std::chrono::ceil<milliseconds>(due - now).count();
  return static_cast<int>(std::min<std::int64_t>(wait, 60'000));
}

void EventLoop::RunTimers(Clock::time_point now) {
  if (now >= acceptResume_) {
    acceptResume_ = Clock::time_point::max();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener_;
    epoll_ctl(epoll_, EPOLL_CTL_MOD, listener_, &event);
  }
  std::vector<int> due;
  for (const auto& [fd, link] : links_) {
    if (now >= link->wake_ || now >= link->lastActivity_ + options_.idleTimeout ||
        (RequestDeadlineApplies(*link) && now >= DeadlineStart(*link) + options_.requestDeadline) ||
        (link->Queued() > 0 && !link->wantWrite_ && now >= link->nextWrite_)) {
      due.push_back(fd);
    }
  }
  for (const int fd : due) {
    const auto found = links_.find(fd);
    if (found == links_.end()) continue;
    Link& link = *found->second;
    // A message or request under way that missed its deadline is answered
    // with the busy reply, also when the client is idle by now.
    if (RequestDeadlineApplies(link) && now >= DeadlineStart(link) + options_.requestDeadline) {
      const bool request = link.requestStart_ <= link.messageStart_;
      Refuse(link, std::string(request ? "no whole request" : "no whole message") + " within " +
                       DurationText(options_.requestDeadline));
      Pump(link);
      Note(fd);
      continue;
    }
    if (now >= link.lastActivity_ + options_.idleTimeout) {
      Log("client " + std::to_string(link.number_) + " from " + link.peer_ + " closed: idle too long");
      Close(fd);
      continue;
    }
    if (now >= link.wake_) {
      link.wake_ = Clock::time_point::max();
      link.session_->OnWake(link);
    }
    Pump(link);
    Note(fd);
  }
}

}  // namespace peers
