#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peers/highscore/ScoreStore.h"

// The game's high-score service, for tests, demos and operators. It speaks
// just enough HTTP/1.1 on 127.0.0.1: sendhigh.php judges and keeps scores in
// its database (or answers as a test tells it), highscore.php lists the kept
// scores, and index.php is the game's page. Every connection is closed after
// one reply.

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

// The service's own verdict on a query: "OK database" when the five keys are
// there, the numbers are whole, r lies in 1..100000000 and c is the check of
// credit, name and r; accepted is filled then. Whether the same score was
// kept before ("ER exist") is the database's to say (ScoreStore::Add).
std::string JudgeQuery(std::string_view query, Score* accepted);

// Decodes %XX escapes (and "+" as a space) of a query value into bytes.
std::string DecodeQueryValue(std::string_view value);

// The list page: kept scores, highest first, names and countries escaped.
std::string ListPage(const std::vector<Score>& scores);

class HighScorePeer {
 public:
  // Listens on 127.0.0.1 at port, or at a free port of its own when it is 0,
  // and keeps the scores in the database file `database` (made when
  // missing), or in memory only with ScoreStore::kInMemory.
  explicit HighScorePeer(std::uint16_t port = 0, std::string database = ScoreStore::kInMemory);
  ~HighScorePeer();  // stops
  HighScorePeer(const HighScorePeer&) = delete;
  HighScorePeer& operator=(const HighScorePeer&) = delete;

  // Opens the database, binds and starts serving. False with a reason when
  // the database cannot be used (a damaged file is left as it is) or the
  // port is not free.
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
  const std::string database_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::list<Connection> connections_;  // touched only by the accept thread and Stop

  mutable std::mutex mutex_;  // guards the three below
  SendPlan plan_;
  std::vector<std::string> queries_;
  std::unique_ptr<ScoreStore> store_;  // from Start on
};

}  // namespace highscore_peer
