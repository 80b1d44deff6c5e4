#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A small high-score service for the game's tests and demos. It speaks just
// enough HTTP/1.1 on 127.0.0.1: sendhigh.php judges and keeps scores (or
// answers as a test tells it), highscore.php lists the kept scores, and
// index.php is the game's page. Every connection is closed after one reply.

namespace highscore_peer {

// How the peer treats a sendhigh.php request.
enum class Behaviour {
  kAnswer,       // answers, after the delay
  kNeverAnswer,  // reads the request and then stays silent until the client leaves
  kCloseAtOnce,  // reads the request and closes without a word
};

struct SendPlan {
  Behaviour behaviour = Behaviour::kAnswer;
  std::string status_line = "HTTP/1.1 200 OK";
  std::optional<std::string> body;     // none: the service's own verdict
  std::chrono::milliseconds delay{0};  // a slow service waits this long first
};

// A score the service accepted. Name and country are the bytes the game sent
// (Windows-1252).
struct Score {
  std::string name;
  std::uint32_t credit = 0;
  std::string country;
  std::uint32_t r = 0;
};

// The service's own verdict on a query: "OK database" when the five keys are
// there, the numbers are whole, r lies in 1..100000000, c is the check of
// credit, name and r, and the same score was not accepted before.
// accepted is filled for "OK database".
std::string JudgeQuery(std::string_view query, const std::vector<Score>& kept, Score* accepted);

// Decodes %XX escapes (and "+" as a space) of a query value into bytes.
std::string DecodeQueryValue(std::string_view value);

// The list page: kept scores, highest first, names and countries escaped.
std::string ListPage(const std::vector<Score>& scores);

class HighScorePeer {
 public:
  // Listens on 127.0.0.1 at port, or at a free port of its own when it is 0.
  explicit HighScorePeer(std::uint16_t port = 0);
  ~HighScorePeer();  // stops
  HighScorePeer(const HighScorePeer&) = delete;
  HighScorePeer& operator=(const HighScorePeer&) = delete;

  // Binds and starts serving. False with a reason when the port is not free.
  bool Start(std::string* error);

  // Closes the port and every open connection; waits for the threads.
  void Stop();

  std::uint16_t Port() const { return port_; }

  // "http://127.0.0.1:<port>", the game's base address for this peer.
  std::string BaseAddress() const;

  // How the next sendhigh.php requests are treated.
  void SetSendPlan(SendPlan plan);

  // The query of every sendhigh.php request, in arrival order.
  std::vector<std::string> Queries() const;

  std::vector<Score> Scores() const;

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(int socket);
  std::string Respond(int socket, std::string_view target, bool* send_nothing);
  // Waits up to delay, or until Stop; false when stopped.
  bool Wait(std::chrono::milliseconds delay) const;
  void ReapFinished();

  std::uint16_t port_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::list<Connection> connections_;  // touched only by the accept thread and Stop

  mutable std::mutex mutex_;  // guards the three below
  SendPlan plan_;
  std::vector<std::string> queries_;
  std::vector<Score> scores_;
};

}  // namespace highscore_peer
