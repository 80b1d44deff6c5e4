#pragma once

// What the package-transfer benchmarks share: a generated set of three
// packages of mixed files, the real package server and an rsync daemon
// serving the same root on loopback, child processes, a relay that counts
// the bytes of each direction, and small statistics.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/generated_content.h"

extern char** environ;

namespace transferbench {

using namespace benchdata;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const char* const kPackages[] = {"Lobby", "Cashier", "Blackjack"};

// Child processes still running, stopped by Die.
inline std::vector<pid_t>& RunningChildren() {
  static std::vector<pid_t> children;
  return children;
}

[[noreturn]] inline void Die(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  for (const pid_t child : RunningChildren()) kill(child, SIGTERM);
  std::exit(1);
}

// The folder the benchmark and the project's programs were built into.
inline fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// A scratch folder removed at the end of the run.
class WorkDir {
 public:
  explicit WorkDir(const std::string& name)
      : path_(fs::temp_directory_path() / (name + "." + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~WorkDir() { fs::remove_all(path_); }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};


inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the three packages below source/<package>/: about megabytes MB in
// all, a third each of text, program-like binaries and incompressible data,
// in files of 20 KB to 2 MB plus a few small ones. Each package installs
// into a folder of its own, so no two packages share a file.
inline std::uint64_t MakeSet(const fs::path& source, std::uint64_t megabytes, std::uint64_t seed = 20261215) {
  Random random{seed};
  const std::uint64_t perPackage = megabytes * 1'000'000 / std::size(kPackages);
  std::uint64_t total = 0;
  for (const char* package : kPackages) {
    std::string folder = package;
    std::transform(folder.begin(), folder.end(), folder.begin(), [](char c) { return std::tolower(c); });
    std::uint64_t made = 0;
    for (int i = 0; made < perPackage; ++i) {
      const std::size_t size =
          std::min<std::uint64_t>(perPackage - made, i % 5 == 4 ? 200 + random.Next() % 4000 : 20'000 + random.Next() % 2'000'000);
      std::string bytes;
      fs::path name;
      switch (i % 3) {
        case 0: bytes = Text(size, random); name = fs::path(folder) / "text" / ("page" + std::to_string(i) + ".txt"); break;
        case 1: bytes = Binary(size, random); name = fs::path(folder) / "bin" / ("module" + std::to_string(i) + ".dll"); break;
        default: bytes = Noise(size, random); name = fs::path(folder) / "art" / ("picture" + std::to_string(i) + ".png"); break;
      }
      WriteFile(source / package / name, bytes);
      made += size;
    }
    total += made;
  }
  return total;
}

// Copies real files of this machine into source/<package>/, about
// megabytes MB in all: shared libraries (the Qt libraries first) for Lobby,
// fonts for Cashier, already-compressed archives (gzipped charmaps and
// documents) for Blackjack; in sorted order, so every run takes the same
// files. Returns the bytes copied.
inline std::uint64_t MakeRealSet(const fs::path& source, std::uint64_t megabytes) {
  struct Kind {
    const char* package;
    const char* folder;
    std::vector<fs::path> roots;
    std::vector<std::string> patterns;  // the name holds one of these
    double share;                       // of the megabytes
  };
  const Kind kinds[] = {
      {"Lobby", "lib", {"/usr/lib/x86_64-linux-gnu"}, {"libQt6", ".so"}, 0.6},
      {"Cashier", "fonts", {"/usr/share/fonts"}, {".ttf", ".otf"}, 0.2},
      {"Blackjack", "archives", {"/usr/share/i18n/charmaps", "/usr/share/doc"}, {".gz"}, 0.2},
  };
  std::uint64_t total = 0;
  for (const Kind& kind : kinds) {
    const auto budget = static_cast<std::uint64_t>(static_cast<double>(megabytes) * 1e6 * kind.share);
    std::uint64_t taken = 0;
    std::size_t files = 0;
    // Patterns in order of preference: every file of the first, then of the next.
    for (const std::string& pattern : kind.patterns) {
      for (const fs::path& root : kind.roots) {
        std::vector<fs::path> found;
        std::error_code code;
        for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, code);
             !code && it != fs::recursive_directory_iterator(); it.increment(code)) {
          if (it->is_symlink() || !it->is_regular_file()) continue;
          if (it->path().filename().string().find(pattern) != std::string::npos) found.push_back(it->path());
        }
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) {
          const fs::path target = source / kind.package / kind.folder / file.filename();
          const std::uint64_t size = fs::file_size(file);
          if (fs::exists(target) || size == 0 || size > 64'000'000 || taken + size > budget || files == 250) continue;
          fs::create_directories(target.parent_path());
          fs::copy_file(file, target);
          taken += size;
          ++files;
        }
      }
    }
    total += taken;
  }
  return total;
}

// Changes about `fraction` of the bytes of every file below folder, in
// scattered runs of 64 to 2048 bytes, and returns the bytes changed.
inline std::uint64_t ChangeSet(const fs::path& folder, double fraction, std::uint64_t seed = 77) {
  Random random{seed};
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::uint64_t changed = 0;
  for (const fs::path& file : files) {
    std::string bytes = ReadFile(file);
    const auto goal = static_cast<std::uint64_t>(static_cast<double>(bytes.size()) * fraction);
    std::uint64_t done = 0;
    while (done < goal) {
      const std::size_t run = std::min<std::uint64_t>(goal - done, 64 + random.Next() % 1985);
      const std::size_t at = random.Next() % (bytes.size() - run + 1);
      for (std::size_t k = 0; k < run; ++k) bytes[at + k] = static_cast<char>(random.Next());
      done += run;
    }
    changed += done;
    WriteFile(file, bytes);
  }
  return changed;
}

// Total bytes of the regular files below folder.
inline std::uint64_t TreeBytes(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// Bytes of the packages of a server root: the files in its package folders,
// without the caches of fresh encodings beside them.
inline std::uint64_t PackageBytes(const fs::path& root) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(root))
    if (entry.is_directory()) total += TreeBytes(entry.path());
  return total;
}

// True when every file of the package folders of expected is in actual with
// the same bytes (the package folders merge into one install folder in
// actual when flatten is set).
inline bool SameFiles(const fs::path& expected, const fs::path& actual, bool flatten) {
  for (const auto& entry : fs::recursive_directory_iterator(expected)) {
    if (!entry.is_regular_file()) continue;
    fs::path relative = fs::relative(entry.path(), expected);
    // Files beside the package folders (the server's fresh encodings) are
    // installed by no package.
    if (relative.parent_path().empty()) continue;
    if (flatten) relative = relative.lexically_relative(*relative.begin());
    if (ReadFile(entry.path()) != ReadFile(actual / relative)) return false;
  }
  return true;
}

// CPU time (user and system) of process pid so far, with that of the
// children it has reaped, in milliseconds; from /proc.
inline double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3; utime, stime, cutime, cstime are 14 to 17.
  for (int number = 3; number <= 17 && fields >> field; ++number)
    if (number >= 14) ticks += std::stod(field);
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time of this process (who = RUSAGE_SELF) or of its reaped children
// (RUSAGE_CHILDREN) so far, in milliseconds.
inline double OwnCpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A child process; killed (SIGTERM) and reaped when destroyed.
class Child {
 public:
  // Starts arguments[0] (searched on PATH); with captureStdout its standard
  // output comes through a pipe, read with ReadLine.
  explicit Child(const std::vector<std::string>& arguments, bool captureStdout = false, bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (captureStdout) {
      if (pipe2(pipeFds, O_CLOEXEC) != 0) Die("pipe failed");
      posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else if (quiet) {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) Die("cannot start " + arguments[0]);
    RunningChildren().push_back(pid_);
    posix_spawn_file_actions_destroy(&actions);
    if (captureStdout) {
      close(pipeFds[1]);
      out_ = fdopen(pipeFds[0], "r");
    }
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
    if (out_) fclose(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // The next line of its standard output, without the newline.
  std::optional<std::string> ReadLine() {
    char line[512];
    if (!out_ || !std::fgets(line, sizeof line, out_)) return std::nullopt;
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }

  // Waits for the end; true when it exited with 0.
  bool Wait() {
    int status = 0;
    const bool ended = pid_ > 0 && waitpid(pid_, &status, 0) == pid_;
    std::erase(RunningChildren(), pid_);
    pid_ = 0;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Its peak resident memory so far in KiB, from /proc.
  long PeakRssKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
  }

 private:
  pid_t pid_ = 0;
  FILE* out_ = nullptr;
};

// Runs a program to its end; its output is dropped unless output is given,
// which then receives its standard output. True when it exited with 0.
inline bool Run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  Child child(arguments, output != nullptr, output == nullptr);
  if (output) {
    output->clear();
    while (auto line = child.ReadLine()) *output += *line + "\n";
  }
  return child.Wait();
}

// Publishes source (one folder per package) into a new server root.
inline void Publish(const fs::path& source, const fs::path& root) {
  if (!Run({(BinDir() / "coralbay-publish").string(), source.string(), root.string()}))
    Die("coralbay-publish failed for " + source.string());
}

// The count given as argument `index`, at least 1; `fallback` when the
// command line is shorter.
inline int CountArgument(int argc, char** argv, int index, int fallback) {
  return argc > index ? std::max(1, std::atoi(argv[index])) : fallback;
}

// Makes a set of about megabytes MB in work/source and publishes it into
// the server root work/root, which it returns.
inline fs::path PublishNewSet(const fs::path& work, std::uint64_t megabytes) {
  std::printf("generating %llu MB in three packages...\n", static_cast<unsigned long long>(megabytes));
  MakeSet(work / "source", megabytes);
  Publish(work / "source", work / "root");
  return work / "root";
}

// The real package server on 127.0.0.1, on a port the system picks.
class PackageServerProcess {
 public:
  explicit PackageServerProcess(const fs::path& root)
      : child_({(BinDir() / "coralbay-package-server").string(), "--root", root.string(), "--listen", "127.0.0.1:0",
                "--quiet"},
               true) {
    // "coralbay-package-server listening on 127.0.0.1:PORT  (...)"
    const auto line = child_.ReadLine();
    const std::size_t colon = line ? line->find("127.0.0.1:") : std::string::npos;
    if (colon == std::string::npos) Die("the package server did not start");
    port_ = static_cast<std::uint16_t>(std::atoi(line->c_str() + colon + 10));
  }
  std::uint16_t port() const { return port_; }
  long PeakRssKiB() const { return child_.PeakRssKiB(); }
  double CpuMs() const { return ProcessCpuMs(child_.pid()); }

 private:
  Child child_;
  std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
inline std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Die("no free port");
  close(fd);
  return ntohs(address.sin_port);
}

inline int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// An rsync daemon on 127.0.0.1 serving root read-only as the module
// "packages": the package folders, not the package server's caches beside
// them.
class RsyncDaemon {
 public:
  RsyncDaemon(const fs::path& root, const fs::path& work) : port_(FreePort()) {
    const fs::path config = work / "rsyncd.conf";
    WriteFile(config, "use chroot = no\nnumeric ids = yes\npid file = " + (work / "rsyncd.pid").string() +
                          "\n[packages]\n  path = " + root.string() +
                          "\n  read only = yes\n  exclude = /*.fresh\n");
    child_ = std::make_unique<Child>(std::vector<std::string>{"rsync", "--daemon", "--no-detach", "--config=" + config.string(),
                                                              "--address=127.0.0.1", "--port=" + std::to_string(port_)},
                                     false, true);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int fd = ConnectLoopback(port_);
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Die("the rsync daemon did not start");
  }
  // The address of the module for an rsync client, through port (default
  // the daemon's own).
  std::string Url(std::uint16_t port = 0) const {
    return "rsync://127.0.0.1:" + std::to_string(port ? port : port_) + "/packages/";
  }
  std::uint16_t port() const { return port_; }
  // CPU time of the daemon and the connections it has served.
  double CpuMs() const { return ProcessCpuMs(child_->pid()); }

 private:
  std::uint16_t port_;
  std::unique_ptr<Child> child_;
};

// Forwards connections from a port of its own to target on 127.0.0.1 and
// counts the bytes of each direction. A thread per connection. Without a
// rate it is for byte counts, not for timing; with megabitsPerSecond each
// direction of each connection is paced to that rate, as a link of that
// speed would carry it (the server meets back-pressure as it would there).
class CountingRelay {
 public:
  explicit CountingRelay(std::uint16_t target, double megabitsPerSecond = 0)
      : target_(target), bytesPerSecond_(megabitsPerSecond * 1e6 / 8) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      Die("the relay cannot listen");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~CountingRelay() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    for (std::thread& thread : pipes_) thread.join();
  }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  std::uint16_t port() const { return port_; }
  // Bytes from the server to the client, and from the client to the server.
  std::uint64_t down() const { return down_; }
  std::uint64_t up() const { return up_; }
  void Reset() { down_ = up_ = 0; }

 private:
  void AcceptLoop() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      if (stop_) {
        close(client);
        return;
      }
      pipes_.emplace_back([this, client] { Pipe(client); });
    }
  }
  void Pipe(int client) {
    const int server = ConnectLoopback(target_);
    if (server < 0) {
      close(client);
      return;
    }
    // Each piece goes on at once, as a router passes packets on: no small
    // write waits for an acknowledgement (Nagle) in the relay.
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    char buffer[64 * 1024];
    // Paced: small reads, each written once the link would have carried
    // the bytes before it.
    const std::size_t readSize = bytesPerSecond_ > 0 ? 8 * 1024 : sizeof buffer;
    Clock::time_point linkFree[2] = {Clock::now(), Clock::now()};
    bool open[2] = {true, true};
    while ((open[0] || open[1]) && !stop_) {
      if (poll(fds, 2, 200) < 0) break;
      for (int side = 0; side < 2; ++side) {
        if (!open[side] || !(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = read(fds[side].fd, buffer, readSize);
        const int other = fds[1 - side].fd;
        if (got > 0 && bytesPerSecond_ > 0) {
          linkFree[side] = std::max(linkFree[side], Clock::now()) +
                           std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(static_cast<double>(got) / bytesPerSecond_));
          std::this_thread::sleep_until(linkFree[side]);
        }
        if (got <= 0) {
          open[side] = false;
          fds[side].events = 0;
          shutdown(other, SHUT_WR);
          continue;
        }
        for (ssize_t sent = 0; sent < got;) {
          const ssize_t n = write(other, buffer + sent, static_cast<std::size_t>(got - sent));
          if (n <= 0) {
            open[0] = open[1] = false;
            break;
          }
          sent += n;
        }
        (side == 0 ? up_ : down_) += static_cast<std::uint64_t>(got);
      }
    }
    close(client);
    close(server);
  }

  std::uint16_t target_;
  double bytesPerSecond_;                 // 0: as fast as it goes
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> down_{0}, up_{0};
  std::thread acceptor_;
  std::vector<std::thread> pipes_;  // only the acceptor adds to it
};

// The figure after "name: " in rsync's --stats output (commas dropped).
inline std::uint64_t RsyncStat(const std::string& stats, const std::string& name) {
  const std::size_t at = stats.find(name + ": ");
  if (at == std::string::npos) return 0;
  std::string digits;
  for (std::size_t i = at + name.size() + 2; i < stats.size() && (std::isdigit(stats[i]) || stats[i] == ','); ++i)
    if (stats[i] != ',') digits += stats[i];
  return digits.empty() ? 0 : std::stoull(digits);
}

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The load average, to report beside figures taken on a shared machine.
inline std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " (1 min), " + five + " (5 min)";
}

}  // namespace transferbench
