// The servers under hostile load, as the real programs at their default
// limits. On one package server, 200 hostile connections (request floods
// that never read, one byte a minute, half a request then silence, a
// connection that reads one byte a second; each opened again when the
// server closes it) and every few seconds 1,000 connects that close at once,
// while 50 installers (coralbay-fetch) download the generated set of three
// packages (about 50 MB). Every installer must finish and hold the set byte
// for byte. Prints the server's peak resident memory against the stated
// limit, and the installers' aggregate throughput against the same 50 on a
// server without hostile load. Then the same for the locator: 2,000 hostile
// connections and 200 honest clients locating again and again.
//
//   bench_hostile_load [installers] [megabytes] [locator clients]
//                      (default 50 installers, 50 MB, 200 locator clients)

#include <sys/resource.h>

#include "bench/package_transfer_support.h"

using namespace transferbench;

namespace {

using Bytes = std::string;

// What the package server may hold at most under this load, and the locator.
constexpr long kPackageServerLimitMiB = 200;
constexpr long kLocatorLimitMiB = 100;
// The 1,000 connects that close at once come again this often.
constexpr auto kBurstEvery = std::chrono::seconds(5);
constexpr int kBurst = 1000;
// Runs of each kind, in turns.
constexpr int kTurns = 3;
// The hostile clients are at work this long before the honest ones start:
// the floods have filled what the server lets them fill.
constexpr auto kSettle = std::chrono::seconds(3);

// A server program on 127.0.0.1, on a port the system picks; its output
// tells the port.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> arguments) : child_(With(std::move(arguments)), true) {
    const auto line = child_.ReadLine();
    const std::size_t at = line ? line->find("127.0.0.1:") : std::string::npos;
    if (at == std::string::npos) Die("the server did not start");
    port_ = static_cast<std::uint16_t>(std::atoi(line->c_str() + at + 10));
  }
  std::uint16_t port() const { return port_; }
  long PeakRssKiB() const { return child_.PeakRssKiB(); }

 private:
  static std::vector<std::string> With(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0", "--quiet"});
    return arguments;
  }
  Child child_;
  std::uint16_t port_ = 0;
};

int ConnectNonBlocking(std::uint16_t port) {
  const int fd = ConnectLoopback(port);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Hostile clients driven by one thread until Stop. Each kind keeps its
// count of connections open: one the server closes is opened again.
class HostileLoad {
 public:
  enum Kind { kFlood, kTrickle, kHalf, kSlowReader, kKinds };

  struct Script {
    Bytes request;        // what a flood repeats, and a trickle sends byte by byte
    Bytes half;           // what a half request sends, then nothing
    Bytes readerRequest;  // what a slow reader asks for before it reads
  };

  HostileLoad(std::uint16_t port, int perKind, Script script) : port_(port), script_(std::move(script)) {
    for (int kind = 0; kind < kKinds; ++kind) {
      for (int i = 0; i < perKind; ++i) connections_.push_back({static_cast<Kind>(kind)});
    }
    while (floodBytes_.size() < 16 * 1024) floodBytes_ += script_.request;
    thread_ = std::thread([this] { Drive(); });
  }
  ~HostileLoad() { Stop(); }

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    for (Connection& connection : connections_) {
      if (connection.fd >= 0) close(connection.fd);
    }
  }

  // Connections opened again after the server closed them, per kind; bursts.
  std::string Summary() const {
    return "reopened: " + std::to_string(reopened_[kFlood]) + " floods, " + std::to_string(reopened_[kTrickle]) +
           " trickles, " + std::to_string(reopened_[kHalf]) + " half requests, " +
           std::to_string(reopened_[kSlowReader]) + " slow readers; " + std::to_string(bursts_) + " bursts of " +
           std::to_string(kBurst) + " connects, flood bytes taken by the server " + std::to_string(floodSent_);
  }

 private:
  struct Connection {
    Kind kind;
    int fd = -1;
    Clock::time_point next{};  // its next byte sent or read
    std::size_t sent = 0;      // bytes of a trickle sent
  };

  void Open(Connection& connection, Clock::time_point now) {
    connection.fd = ConnectNonBlocking(port_);
    connection.sent = 0;
    connection.next = now;
    if (connection.fd < 0) return;
    if (connection.kind == kHalf) Send(connection.fd, script_.half);
    if (connection.kind == kSlowReader) Send(connection.fd, script_.readerRequest);
  }

  static std::size_t Send(int fd, const Bytes& bytes) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return sent > 0 ? static_cast<std::size_t>(sent) : 0;
  }

  void Burst() {
    std::vector<int> fds;
    for (int i = 0; i < kBurst; ++i) {
      const int fd = ConnectLoopback(port_);
      if (fd < 0) continue;
      // An abortive close, as a crashing client's: no port left waiting.
      const linger abort{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      fds.push_back(fd);
    }
    for (const int fd : fds) close(fd);
    ++bursts_;
  }

  void Drive() {
    Clock::time_point nextBurst = Clock::now();
    std::vector<pollfd> watched(connections_.size());
    while (!stop_) {
      const Clock::time_point now = Clock::now();
      if (now >= nextBurst) {
        Burst();
        nextBurst = now + kBurstEvery;
      }
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        Connection& connection = connections_[i];
        if (connection.fd < 0) Open(connection, now);
        watched[i] = {connection.fd, POLLRDHUP, 0};
        if (connection.fd < 0 || now < connection.next) continue;
        switch (connection.kind) {
          case kFlood:
            floodSent_ += Send(connection.fd, floodBytes_);
            connection.next = now + std::chrono::milliseconds(20);
            break;
          case kTrickle:
            if (connection.sent < script_.request.size()) {
              connection.sent += Send(connection.fd, script_.request.substr(connection.sent, 1));
            }
            connection.next = now + std::chrono::minutes(1);
            break;
          case kHalf:
            connection.next = Clock::time_point::max();
            break;
          case kSlowReader: {
            char byte;
            [[maybe_unused]] const ssize_t got = recv(connection.fd, &byte, 1, MSG_DONTWAIT);
            connection.next = now + std::chrono::seconds(1);
            break;
          }
          default:
            break;
        }
      }
      // A connection the server closed is opened again.
      poll(watched.data(), watched.size(), 20);
      for (std::size_t i = 0; i < connections_.size(); ++i) {
        if (connections_[i].fd >= 0 && (watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR))) {
          close(connections_[i].fd);
          connections_[i].fd = -1;
          ++reopened_[connections_[i].kind];
        }
      }
    }
  }

  std::uint16_t port_;
  Script script_;
  Bytes floodBytes_;
  std::vector<Connection> connections_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> reopened_[kKinds] = {};
  std::atomic<std::size_t> bursts_{0};
  std::atomic<std::uint64_t> floodSent_{0};
  std::thread thread_;
};

Bytes PackageRequest(const std::string& name) { return Bytes{static_cast<char>(name.size() + 2), 'C'} + name; }

Bytes FileRequest(const std::string& name) {
  Bytes request(14, '\0');
  request[0] = static_cast<char>(15 + name.size());
  request[1] = 'F';
  request[10] = static_cast<char>(name.size() + 1);
  return request + name + '\0';
}

Bytes LocatorRequest(const std::string& brand) {
  return Bytes{static_cast<char>(brand.size() + 5), 'C', 1, 0, static_cast<char>(brand.size())} + brand;
}

std::vector<std::string> FetchArguments(std::uint16_t port, const fs::path& install) {
  return {(BinDir() / "coralbay-fetch").string(), "--server", "127.0.0.1:" + std::to_string(port), "--install",
          install.string()};
}

struct Outcome {
  double ms = 0;
  int good = 0;          // finished and byte for byte
  long peakRssKiB = 0;   // the server's
  std::string hostile;   // what the hostile clients saw
};

// `installers` coralbay-fetch at once against a new package server over
// root, with `hostilePerKind` hostile connections of each kind beside them.
Outcome FetchAll(const fs::path& root, const fs::path& work, int installers, int hostilePerKind) {
  ServerProcess server({(BinDir() / "coralbay-package-server").string(), "--root", root.string()});
  std::unique_ptr<HostileLoad> hostile;
  if (hostilePerKind > 0) {
    const Bytes file = FileRequest("lobby/text/page0.txt");
    hostile = std::make_unique<HostileLoad>(
        server.port(), hostilePerKind,
        HostileLoad::Script{.request = PackageRequest("Lobby"),
                            .half = PackageRequest("Lobby") + file.substr(0, file.size() / 2),
                            .readerRequest = PackageRequest("Lobby") + FileRequest("lobby/bin/module1.dll") +
                                             Bytes{3, 'B', 0}});
    std::this_thread::sleep_for(kSettle);
  }
  std::vector<std::unique_ptr<Child>> fetches;
  const auto start = Clock::now();
  for (int i = 0; i < installers; ++i) {
    fetches.push_back(
        std::make_unique<Child>(FetchArguments(server.port(), work / ("client" + std::to_string(i))), true, true));
  }
  std::vector<bool> finished;
  for (auto& fetch : fetches) {
    std::string reports;
    while (auto line = fetch->ReadLine()) reports += "    " + *line + "\n";
    finished.push_back(fetch->Wait());
    if (!finished.back()) std::printf("  an installer failed; it reported:\n%s", reports.c_str());
  }
  Outcome outcome;
  outcome.ms = MsSince(start);
  outcome.peakRssKiB = server.PeakRssKiB();
  if (hostile) {
    hostile->Stop();
    outcome.hostile = hostile->Summary();
  }
  for (int i = 0; i < installers; ++i) {
    const fs::path install = work / ("client" + std::to_string(i));
    if (finished[i] && SameFiles(root, install, true)) ++outcome.good;
    fs::remove_all(install);
  }
  return outcome;
}

// `clients` threads each locating `rounds` times (a connection, the
// request, the whole reply, the close) against a new locator, with
// `hostilePerKind` hostile connections of each kind beside them.
Outcome LocateAll(int clients, int rounds, int hostilePerKind) {
  ServerProcess server({(BinDir() / "coralbay-locator").string(), "--casino", "127.0.0.1:20000", "--max-clients",
                        "4096"});
  const Bytes request = LocatorRequest("Coralbay");
  std::unique_ptr<HostileLoad> hostile;
  if (hostilePerKind > 0) {
    hostile = std::make_unique<HostileLoad>(
        server.port(), hostilePerKind,
        HostileLoad::Script{.request = request, .half = request.substr(0, request.size() / 2), .readerRequest = request + request});
    std::this_thread::sleep_for(kSettle);
  }
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      int done = 0;
      for (int round = 0; round < rounds; ++round) {
        const int fd = ConnectLoopback(server.port());
        if (fd < 0) continue;
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char reply[256];
        std::size_t got = 0;
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
          while (got < 15) {
            const ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
          }
        }
        close(fd);
        if (got == 15 && reply[0] == 15 && reply[1] == 'C') ++done;
      }
      if (done == rounds) ++good;
    });
  }
  for (std::thread& thread : threads) thread.join();
  Outcome outcome;
  outcome.ms = MsSince(start);
  outcome.good = good;
  outcome.peakRssKiB = server.PeakRssKiB();
  if (hostile) {
    hostile->Stop();
    outcome.hostile = hostile->Summary();
  }
  return outcome;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024; }

}  // namespace

int main(int argc, char** argv) {
  const int installers = CountArgument(argc, argv, 1, 50);
  const std::uint64_t megabytes = CountArgument(argc, argv, 2, 50);
  const int locators = CountArgument(argc, argv, 3, 200);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows while it runs
  constexpr int kLocateRounds = 100;
  // Descriptors for thousands of connections, here and in the servers.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  WorkDir work("bench_hostile_load");
  const fs::path root = PublishNewSet(work.path(), megabytes);
  fs::remove_all(work.path() / "source");
  double setMB = 0;  // what an installer downloads: the package folders, not the encodings beside them
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) setMB += static_cast<double>(TreeBytes(entry.path())) / 1e6;
  }

  // Each in turns with its run alone, on a new server every time; the
  // faster of the runs counts (the machine is shared), the worse of the
  // outcomes and the larger of the peaks.
  const auto better = [](Outcome best, const Outcome& run) {
    best.good = std::min(best.good, run.good);
    best.peakRssKiB = std::max(best.peakRssKiB, run.peakRssKiB);
    if (run.ms < best.ms) {
      best.ms = run.ms;
      best.hostile = run.hostile;
    }
    return best;
  };
  Outcome attacked, alone, locAttacked, locAlone;
  for (int turn = 0; turn < kTurns; ++turn) {
    std::printf("turn %d: package server, %d installers with 200 hostile connections, then alone...\n", turn + 1,
                installers);
    Outcome run = FetchAll(root, work.path(), installers, 50);
    attacked = turn == 0 ? run : better(attacked, run);
    run = FetchAll(root, work.path(), installers, 0);
    alone = turn == 0 ? run : better(alone, run);
    std::printf("turn %d: locator, %d clients with 2000 hostile connections, then alone...\n", turn + 1, locators);
    run = LocateAll(locators, kLocateRounds, 500);
    locAttacked = turn == 0 ? run : better(locAttacked, run);
    run = LocateAll(locators, kLocateRounds, 0);
    locAlone = turn == 0 ? run : better(locAlone, run);
  }

  const auto rate = [&](const Outcome& outcome) { return installers * setMB / (outcome.ms / 1e3); };
  const auto locateRate = [&](const Outcome& outcome) { return locators * kLocateRounds / (outcome.ms / 1e3); };
  std::printf("\nload average %s\n", LoadAverage().c_str());
  std::printf("package server, %d installers of %.1f MB each (limits: the defaults)\n", installers, setMB);
  std::printf("  with 200 hostile connections: %d of %d byte for byte, %8.0f ms, %7.1f MB/s aggregate, "
              "server peak %.1f MiB (limit %ld MiB)\n",
              attacked.good, installers, attacked.ms, rate(attacked), MiB(attacked.peakRssKiB), kPackageServerLimitMiB);
  std::printf("    hostile clients %s\n", attacked.hostile.c_str());
  std::printf("  alone:                        %d of %d byte for byte, %8.0f ms, %7.1f MB/s aggregate, "
              "server peak %.1f MiB\n",
              alone.good, installers, alone.ms, rate(alone), MiB(alone.peakRssKiB));
  std::printf("  ratio of throughput under hostile load / alone: %.2fx\n", rate(attacked) / rate(alone));
  std::printf("locator, %d clients locating %d times each (--max-clients 4096)\n", locators, kLocateRounds);
  std::printf("  with 2000 hostile connections: %d of %d answered every time, %8.0f ms, %8.0f answers/s, "
              "locator peak %.1f MiB (limit %ld MiB)\n",
              locAttacked.good, locators, locAttacked.ms, locateRate(locAttacked), MiB(locAttacked.peakRssKiB),
              kLocatorLimitMiB);
  std::printf("    hostile clients %s\n", locAttacked.hostile.c_str());
  std::printf("  alone:                         %d of %d answered every time, %8.0f ms, %8.0f answers/s, "
              "locator peak %.1f MiB\n",
              locAlone.good, locators, locAlone.ms, locateRate(locAlone), MiB(locAlone.peakRssKiB));
  std::printf("  ratio of answers/s under hostile load / alone: %.2fx\n", locateRate(locAttacked) / locateRate(locAlone));

  const bool ok = attacked.good == installers && alone.good == installers && locAttacked.good == locators &&
                  locAlone.good == locators && MiB(attacked.peakRssKiB) < kPackageServerLimitMiB &&
                  MiB(locAttacked.peakRssKiB) < kLocatorLimitMiB;
  std::printf("%s\n", ok ? "all honest clients served, memory within the limits" : "FAILED");
  return ok ? 0 : 1;
}
