#include "peers/locator/LocatorServer.h"

#include <algorithm>

#include "install/packages/LittleEndian.h"
#include "peers/common/LogText.h"

namespace locator {

using peers::Printable;

namespace {

constexpr std::size_t kRequestHead = 5;  // length, 'C', 1, 0, n
constexpr std::size_t kReplyHead = 15;
// A client turned away for being one too many is kept open this long after
// its busy reply, so that it reads the reply before it sees a close.
constexpr std::chrono::milliseconds kBusyGrace{30'000};

// The brand a request names, or none when the request is malformed.
std::optional<std::string_view> RequestedBrand(std::span<const std::uint8_t> message) {
  if (message.size() < kRequestHead || message[1] != 'C' || message[4] != message.size() - kRequestHead) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(message.data()) + kRequestHead, message[4]);
}

}  // namespace

bool NamesFit(const std::vector<std::string>& names) {
  std::size_t bytes = 0;
  for (const std::string& name : names) {
    if (name.size() > 255) return false;
    bytes += 1 + name.size();
  }
  return bytes <= kMaxNamesBytes && names.size() <= 255;
}

bool NameUsable(std::string_view name) { return !name.empty() && name.size() <= kMaxUsableName; }

std::vector<std::uint8_t> LocatorReply(const LocatorConfig& config) {
  std::vector<std::uint8_t> reply(kReplyHead);
  reply[1] = 'C';
  install::Store32(&reply[2], config.namesPort);
  install::Store32(&reply[6], config.firstAddress);
  install::Store32(&reply[10], config.firstPort);
  reply[14] = static_cast<std::uint8_t>(config.names.size());
  for (const std::string& name : config.names) {
    reply.push_back(static_cast<std::uint8_t>(name.size()));
    reply.insert(reply.end(), name.begin(), name.end());
  }
  reply[0] = static_cast<std::uint8_t>(reply.size());
  return reply;
}

std::vector<std::uint8_t> ErrorReply(std::uint8_t code) { return {3, 'E', code}; }

// One client: reads locator requests one at a time and answers each.
class LocatorServer::Session : public peers::Session {
 public:
  Session(const LocatorServer& server, peers::Link& link)
      : server_(server), faults_(server.faults_.For(link.Number())) {
    if (faults_.close) {
      server_.Log(link, "closed at once (fault script)");
      link.CloseNow();
      return;
    }
    if (faults_.splitSize > 0) link.SplitWrites(faults_.splitSize, faults_.splitPause);
  }

  void OnInput(peers::Link& link) override {
    // Answers wait while the client does not read them: the next request is
    // taken once the queue has room again (OnOutputRoom).
    while (!waiting_ && link.HasRoom()) {
      const std::span<const std::uint8_t> input = link.Input();
      if (input.empty()) return;
      const std::size_t length = input[0];
      if (length < 3) {
        Refuse(link, "a message shorter than 3 bytes");
        return;
      }
      if (input.size() < length) return;
      const std::optional<std::string_view> brand = RequestedBrand(input.first(length));
      if (!brand) {
        Refuse(link, "a malformed request");
        return;
      }
      const std::string_view own = std::string_view(server_.config_.brand).substr(0, kMaxBrand);
      const bool known = *brand == own;
      server_.Log(link, "brand \"" + Printable(*brand) + "\": " + (known ? "answered" : "unknown brand"));
      Answer(link, known ? server_.reply_ : ErrorReply(static_cast<std::uint8_t>(LocatorError::UnknownBrand)));
      link.Consume(length);
    }
  }

  void OnOutputRoom(peers::Link& link) override { OnInput(link); }

  void OnWake(peers::Link& link) override {
    link.Send(delayed_);
    delayed_.clear();
    waiting_ = false;
    if (closeAfterReply_) {
      link.IgnoreInput();
      link.CloseAfterSending();
      return;
    }
    OnInput(link);
  }

 private:
  // Sends reply, or what the fault script puts in its place.
  void Answer(peers::Link& link, std::vector<std::uint8_t> reply) {
    if (faults_.silence) return;
    if (replies_++ == 0) {
      if (faults_.error) reply = ErrorReply(*faults_.error);
      if (faults_.replacement) reply = *faults_.replacement;
      reply.insert(reply.end(), faults_.glue.begin(), faults_.glue.end());
    }
    if (faults_.slow.count() > 0) {
      delayed_ = std::move(reply);
      waiting_ = true;
      link.WakeAfter(faults_.slow);
      return;
    }
    link.Send(reply);
  }

  // A client that does not speak the protocol gets the error reply and is
  // closed; nothing more it sends is read.
  void Refuse(peers::Link& link, const char* what) {
    server_.Log(link, std::string(what) + ": refused");
    closeAfterReply_ = true;
    Answer(link, ErrorReply(static_cast<std::uint8_t>(LocatorError::BadRequest)));
    if (!waiting_) {
      link.IgnoreInput();
      link.CloseAfterSending();
    }
  }

  const LocatorServer& server_;
  const peers::ConnectionFaults faults_;  // what the fault script does to this client
  std::size_t replies_ = 0;               // replies sent or held back so far
  bool waiting_ = false;                  // a slow reply is held until OnWake
  bool closeAfterReply_ = false;          // the held reply refuses the client
  std::vector<std::uint8_t> delayed_;     // the held reply
};

LocatorServer::LocatorServer(LocatorConfig config, peers::FaultScript faults,
                             std::function<void(std::string_view)> log, peers::ServerLimits limits)
    : config_(std::move(config)),
      reply_(LocatorReply(config_)),
      faults_(std::move(faults)),
      log_(std::move(log)),
      loop_(peers::WithLimits(
                peers::EventLoopOptions{.busyReply = ErrorReply(static_cast<std::uint8_t>(LocatorError::Busy)),
                                        .busyGrace = kBusyGrace,
                                        .log = log_},
                limits),
            [this](peers::Link& link) { return std::make_unique<Session>(*this, link); }) {}

void LocatorServer::Log(const peers::Link& link, const std::string& text) const {
  if (log_) log_("client " + std::to_string(link.Number()) + " (" + link.Peer() + "): " + text);
}

}  // namespace locator
