#include "peers/highscore/HighScorePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

namespace highscore_peer {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kStep{50};              // how often a waiting thread looks at Stop
constexpr milliseconds kRequestTime{5000};     // a request head must arrive within this
constexpr milliseconds kSilentAtMost{60'000};  // a never-answering peer gives up after this
constexpr std::size_t kHeadAtMost = 16 * 1024;
constexpr std::uint32_t kRRange = 100'000'000;

// Text without a carriage return comes back whole, because substr takes npos as "to the end".
std::string_view FirstLineOf(std::string_view text) { return text.substr(0, text.find('\r')); }

std::optional<std::uint32_t> ParseUnsigned(std::string_view text) {
  std::uint32_t value = 0;
  // Ten digits are enough for the largest 32-bit value, 4294967295. A larger one of the same
  // length, such as 4294967296, passes here and is refused by from_chars as out of range.
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Escapes text for HTML; control bytes, which have no place in a name, show as "?".
std::string EscapeHtml(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      // The cast matters where char is signed: a byte such as 0xE9 would be negative, count as
      // below 0x20 and turn into "?".
      default: escaped += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    }
  }
  return escaped;
}

std::string IndexPage() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Velora</title></head>\n"
         "<body style=\"background:#008000;color:#fff;font-family:Verdana,sans-serif\">\n"
         "<h1>Velora 1.0</h1>\n"
         "<p>Jacks or Better video poker with a High/Low double-up round.</p>\n"
         "<p>Reach 1000 credits and send your score from the game's Highscore menu.</p>\n"
         "<p><a style=\"color:#0f0\" href=\"/velora/highscore.php\">See the high scores</a></p>\n"
         "</body></html>\n";
}

bool SendAll(int socket, std::string_view data) {
  while (!data.empty()) {
    // send may take only a part, so the loop drops what went out and sends the rest. MSG_NOSIGNAL
    // makes a closed client an error here instead of a SIGPIPE that ends the process.
    const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string Reply(std::string_view status_line, std::string_view content_type, std::string_view body) {
  std::string reply(status_line);
  reply += "\r\nContent-Type: ";
  reply += content_type;
  reply += "\r\nContent-Length: " + std::to_string(body.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += body;
  return reply;
}

}  // namespace

// Undoes the encoding of a query: "+" is a space and "%" with two hex digits is one byte, so
// "A%42+c" gives "AB c". A "%" without two hex digits after it stays as it is.
std::string DecodeQueryValue(std::string_view value) {
  std::string bytes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '+') {
      bytes += ' ';
    } else if (value[i] == '%' && i + 2 < value.size() && HexValue(value[i + 1]) >= 0 &&
               HexValue(value[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(value[i + 1]) * 16 + HexValue(value[i + 2]));
      i += 2;
    } else {
      bytes += value[i];
    }
  }
  return bytes;
}

// Splits the query into keys, then checks them in a fixed order: a missing key gives "ER
// undefined", while a bad number or a wrong sum gives "ER false". The score is written to accepted
// only on success, and accepted may be null.
std::string JudgeQuery(std::string_view query, Score* accepted) {
  std::map<std::string, std::string, std::less<>> keys;
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The last pair has no "&" after it, and min keeps the step from running past the end.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    // The split comes before the decoding, so an encoded "&" or "=" stays part of its value.
    // try_emplace keeps the first of two equal keys.
    keys.try_emplace(DecodeQueryValue(pair.substr(0, equals)), DecodeQueryValue(pair.substr(equals + 1)));
  }
  for (const char* key : {"name", "credit", "country", "r", "c"}) {
    if (!keys.contains(key)) return "ER undefined";
  }
  const auto credit = ParseUnsigned(keys["credit"]);
  const auto r = ParseUnsigned(keys["r"]);
  const auto check = ParseUnsigned(keys["c"]);
  if (!credit || !r || !check || *r < 1 || *r > kRRange) return "ER false";
  // The check is credit plus r plus the bytes of the decoded name, modulo 2^32. For name AB,
  // credit 1000 and r 5 it is 1000 + 5 + 65 + 66 = 1136.
  std::uint32_t expected = *credit + *r;
  for (const char c : keys["name"]) expected += static_cast<unsigned char>(c);
  if (expected != *check) return "ER false";
  if (accepted) *accepted = Score{keys["name"], *credit, keys["country"], *r};
  return "OK database";
}

std::string ListPage(const std::vector<Score>& scores) {
  std::vector<Score> ranked = scores;
  // A stable sort keeps equal credits in the order the caller gave them.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Score& a, const Score& b) { return a.credit > b.credit; });
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Velora high scores</title></head>\n"
      "<body style=\"background:#000080;color:#fff;font-family:Verdana,sans-serif\">\n"
      "<h1>Velora high scores</h1>\n";
  if (ranked.empty()) {
    page += "<p>No scores yet.</p>\n";
  } else {
    page += "<table>\n<tr><th>#</th><th>Name</th><th>Country</th><th>Credit</th></tr>\n";
    for (std::size_t i = 0; i < ranked.size(); ++i) {
      page += "<tr><td>" + std::to_string(i + 1) + "</td><td>" + EscapeHtml(ranked[i].name) + "</td><td>" +
              EscapeHtml(ranked[i].country) + "</td><td>" + std::to_string(ranked[i].credit) + "</td></tr>\n";
    }
    page += "</table>\n";
  }
  page += "<p><a style=\"color:#0f0\" href=\"/velora/index.php\">Velora</a></p>\n</body></html>\n";
  return page;
}

HighScorePeer::HighScorePeer(std::uint16_t port, std::string database)
    : port_(port), database_(std::move(database)) {}

HighScorePeer::~HighScorePeer() { Stop(); }

bool HighScorePeer::Start(std::string* error) {
  {
    const std::lock_guard lock(mutex_);
    // The store stays open over Stop, so a second Start uses the same one.
    if (!store_) {
      std::string reason;
      store_ = ScoreStore::Open(database_, &reason);
      if (!store_) {
        if (error) *error = database_ + ": " + reason;
        return false;
      }
    }
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) {
    if (error) *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (error) *error = "127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(errno);
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  // Port 0 lets the system choose, and getsockname has filled in the choice. BaseAddress and a
  // later Start then use that port.
  port_ = ntohs(address.sin_port);
  // Cleared before the thread starts, since after an earlier Stop the flag would end AcceptLoop at
  // once.
  stopping_ = false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// The acceptor is joined first because it alone adds and removes connections while it runs. After
// that the list can be walked without a lock, and the listener is closed when nobody polls it. A
// second call finds nothing left to do.
void HighScorePeer::Stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& connection : connections_) connection.thread.join();
  connections_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

std::string HighScorePeer::BaseAddress() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HighScorePeer::SetSendPlan(SendPlan plan) {
  const std::lock_guard lock(mutex_);
  plan_ = std::move(plan);
}

std::vector<std::string> HighScorePeer::Queries() const {
  const std::lock_guard lock(mutex_);
  return queries_;
}

std::vector<Score> HighScorePeer::Scores() const {
  const std::lock_guard lock(mutex_);
  return store_ ? store_->All() : std::vector<Score>{};
}

void HighScorePeer::AcceptLoop() {
  while (!stopping_) {
    // Runs at least once in each step, so finished threads are joined even when no new client
    // comes.
    ReapFinished();
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(kStep.count())) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // The thread keeps a reference to this element, so the container must not move its elements
    // when others are added or removed.
    Connection& connection = connections_.emplace_back();
    connection.thread = std::thread([this, socket, &connection] {
      Serve(socket);
      ::close(socket);
      // Set last, so that the join in ReapFinished has almost nothing to wait for.
      connection.done = true;
    });
  }
}

void HighScorePeer::ReapFinished() {
  connections_.remove_if([](Connection& connection) {
    if (!connection.done) return false;
    connection.thread.join();
    return true;
  });
}

// Sleeps in short steps and returns false as soon as it sees the peer stopping, true when the
// whole delay has passed.
bool HighScorePeer::Wait(milliseconds delay) const {
  const auto until = Clock::now() + delay;
  while (Clock::now() < until) {
    if (stopping_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(kStep, until - Clock::now()));
  }
  return !stopping_;
}

void HighScorePeer::Serve(int socket) {
  // Read the request head; a GET has no body.
  std::string head;
  const auto deadline = Clock::now() + kRequestTime;
  while (head.find("\r\n\r\n") == std::string::npos) {
    // The size is checked before each read, so the head can pass 16 KiB by at most one buffer of
    // 2048 bytes. A client that is too slow or sends too much is closed without a reply.
    if (stopping_ || Clock::now() >= deadline || head.size() > kHeadAtMost) return;
    pollfd ready{socket, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(kStep.count())) <= 0) continue;
    char buffer[2048];
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  // "GET <target> HTTP/1.1"
  const std::string_view request_line = FirstLineOf(head);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  // With a single space both searches find the same place, so a request line without a version
  // part gets the 400 reply.
  if (first_space == std::string_view::npos || last_space <= first_space) {
    SendAll(socket, Reply("HTTP/1.1 400 Bad Request", "text/plain", "Bad Request\r\n"));
    return;
  }
  if (request_line.substr(0, first_space) != "GET") {
    SendAll(socket, Reply("HTTP/1.1 405 Method Not Allowed", "text/plain", "Method Not Allowed\r\n"));
    return;
  }
  bool send_nothing = false;
  const std::string reply =
      Respond(socket, request_line.substr(first_space + 1, last_space - first_space - 1), &send_nothing);
  if (!send_nothing) SendAll(socket, reply);
}

// Returns the reply for Serve to send, or sets send_nothing to have the connection closed without
// one. Only the sendhigh path follows the send plan; the pages are always answered.
std::string HighScorePeer::Respond(int socket, std::string_view target, bool* send_nothing) {
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query = question == std::string_view::npos ? "" : target.substr(question + 1);

  if (path == "/velora/highscore.php") {
    return Reply("HTTP/1.1 200 OK", "text/html; charset=windows-1252", ListPage(Scores()));
  }
  if (path == "/velora/index.php" || path == "/velora/" || path == "/velora" || path == "/") {
    return Reply("HTTP/1.1 200 OK", "text/html; charset=windows-1252", IndexPage());
  }
  if (path != "/velora/sendhigh.php") return Reply("HTTP/1.1 404 Not Found", "text/plain", "Not Found\r\n");

  SendPlan plan;
  {
    const std::lock_guard lock(mutex_);
    // Recorded before the plan is followed, so Queries also shows requests that get no answer. The
    // plan is copied so that the lock is not held during the delay.
    queries_.emplace_back(query);
    plan = plan_;
  }
  *send_nothing = true;
  // From here an early return is silent, and the paths that do answer reset send_nothing first.
  switch (plan.behaviour) {
    case Behaviour::kCloseAtOnce:
      return {};
    case Behaviour::kNeverAnswer: {
      // Stay silent until the client gives up and closes, or the peer stops.
      const auto until = Clock::now() + kSilentAtMost;
      while (!stopping_ && Clock::now() < until) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(kStep.count())) <= 0) continue;
        // What the client still sends is read and dropped; a result of 0 or less means it closed
        // or failed.
        char buffer[256];
        if (::recv(socket, buffer, sizeof buffer, 0) <= 0) break;
      }
      return {};
    }
    case Behaviour::kAnswer:
      break;
  }
  // A stop during the delay ends the request before the score is judged or stored.
  if (!Wait(plan.delay)) return {};
  Score score;
  std::string verdict = JudgeQuery(query, &score);
  // A score is kept only when the reply will say so; the reply says so only
  // once the score is in the database.
  if (verdict == "OK database" && (!plan.body || FirstLineOf(*plan.body) == "OK database")) {
    const std::lock_guard lock(mutex_);
    std::string reason;
    // Add has the last word on an accepted score: one that is already there turns the verdict into
    // "ER exist", and a failed write gives a 503 whatever the plan says.
    switch (store_->Add(score, &reason)) {
      case ScoreStore::Added::kKept:
        break;
      case ScoreStore::Added::kExists:
        verdict = "ER exist";
        break;
      case ScoreStore::Added::kFailed:
        std::fprintf(stderr, "velora-highscore: cannot keep a score: %s\n", reason.c_str());
        *send_nothing = false;
        return Reply("HTTP/1.1 503 Service Unavailable", "text/plain", "Service Unavailable\r\n");
    }
  }
  *send_nothing = false;
  // A body in the plan replaces the verdict, but the score was judged all the same.
  return Reply(plan.status_line, "text/plain; charset=windows-1252", plan.body.value_or(verdict + "\r\n"));
}

}  // namespace highscore_peer
