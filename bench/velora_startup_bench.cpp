// How fast the game comes up, compared with a bare Qt window of the same size
// in the same run: each program is started on a virtual X display (Xvfb) of
// the benchmark's own, in turns, and measured from its start until its first
// frame is on the screen (the window is mapped and painted), and for its
// resident memory a moment after that. Prints the medians and their ratios.
//
//   bench_velora_startup [runs]     (default 5 runs of each)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long a program may take to show its window before the run counts as failed.
constexpr auto kStartLimit = 20s;
// How long after the first frame the resident memory is read.
constexpr auto kSettle = 300ms;

// Starts `argv` with `env` added to this process's environment; -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(),
                                      [&](const std::string& mine) { return mine.rfind(name + "=", 0) == 0; });
    if (!replaced) environment.push_back(entry);
  }
  std::vector<char*> args;
  std::vector<char*> envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], actions, nullptr, args.data(), envp.data()) != 0) return -1;
  return pid;
}

void Stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A virtual X display of our own, black until a window paints.
class VirtualDisplay {
 public:
  VirtualDisplay() = default;
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  ~VirtualDisplay() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    if (server_ > 0) Stop(server_);
  }

  // Starts Xvfb on a free display and connects to it; false on failure.
  bool Start() {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    server_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-br",
                     "-nolisten", "tcp"},
                    {});
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (server_ <= 0 || number.empty()) return false;
    name_ = ":" + number;
    connection_ = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    return true;
  }

  const std::string& Name() const { return name_; }

  // Forgets the events of earlier runs.
  void Drain() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
  }

  // Waits until a top-level window the size of a program's window (not a
  // helper window of a pixel or two) is mapped and shows something other
  // than black in its top left corner; false when `deadline` passes first.
  bool WaitForFirstFrame(Clock::time_point deadline) {
    std::vector<xcb_window_t> mapped;
    while (Clock::now() < deadline) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
          const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
          if (LargeEnough(window)) mapped.push_back(window);
        }
        std::free(event);
      }
      for (const xcb_window_t window : mapped) {
        if (Painted(window)) return true;
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }

 private:
  bool LargeEnough(xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
    return geometry && geometry->width >= 64 && geometry->height >= 64;
  }

  bool Painted(xcb_window_t window) {
    xcb_get_image_cookie_t cookie =
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 2, 2, 1, 1, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection_, cookie, nullptr), &std::free);
    if (!reply) return false;
    const uint8_t* data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    for (int i = 0; i < std::min(length, 3); ++i) {
      if (data[i] != 0) return true;
    }
    return false;
  }

  pid_t server_ = -1;
  std::string name_;
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_NONE;
};

// Resident memory of a process in KiB, from /proc; 0 when unreadable.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

struct Sample {
  double first_frame_ms = 0;
  double resident_mb = 0;
};

std::optional<Sample> RunOnce(VirtualDisplay& display, const std::string& program) {
  display.Drain();
  const Clock::time_point start = Clock::now();
  const pid_t pid = Spawn({program}, {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb"});
  if (pid <= 0) return std::nullopt;
  const bool shown = display.WaitForFirstFrame(start + kStartLimit);
  const Clock::time_point frame = Clock::now();
  std::this_thread::sleep_for(kSettle);
  const long resident = ResidentKiB(pid);
  Stop(pid);
  if (!shown || resident == 0) return std::nullopt;
  return Sample{std::chrono::duration<double, std::milli>(frame - start).count(), resident / 1024.0};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

  // The programs run in a folder of their own with settings of their own, so
  // nothing of the user's is read or written.
  char folder[] = "/tmp/velora-startup-XXXXXX";
  if (::mkdtemp(folder) == nullptr || ::chdir(folder) != 0) {
    std::perror("bench_velora_startup: temporary folder");
    return 1;
  }
  ::setenv("HOME", folder, 1);
  ::setenv("XDG_CONFIG_HOME", folder, 1);
  ::setenv("XDG_RUNTIME_DIR", folder, 1);

  VirtualDisplay display;
  if (!display.Start()) {
    std::fprintf(stderr, "bench_velora_startup: cannot start Xvfb\n");
    return 1;
  }

  struct Program {
    const char* name;
    std::string path;
    std::vector<double> frame_ms, resident_mb;
  } programs[] = {{"velora", VELORA_PROGRAM, {}, {}}, {"bare Qt window", BARE_WINDOW_PROGRAM, {}, {}}};

  // One unmeasured start of each fills the caches (fonts, libraries).
  for (Program& program : programs) RunOnce(display, program.path);
  for (int run = 0; run < runs; ++run) {
    // In turns, the first of each pair alternating, so drift hits both alike.
    for (int k = 0; k < 2; ++k) {
      Program& program = programs[(run + k) % 2];
      const std::optional<Sample> sample = RunOnce(display, program.path);
      if (!sample) {
        std::fprintf(stderr, "bench_velora_startup: %s showed no window\n", program.name);
        return 1;
      }
      program.frame_ms.push_back(sample->first_frame_ms);
      program.resident_mb.push_back(sample->resident_mb);
    }
  }

  std::printf("Start-up on Xvfb, median of %d interleaved runs\n", runs);
  std::printf("%-16s %14s %18s\n", "", "first frame", "resident memory");
  for (const Program& program : programs) {
    std::printf("%-16s %11.1f ms %15.1f MB\n", program.name, Median(program.frame_ms), Median(program.resident_mb));
  }
  const double time_ratio = Median(programs[0].frame_ms) / Median(programs[1].frame_ms);
  const double memory_ratio = Median(programs[0].resident_mb) / Median(programs[1].resident_mb);
  std::printf("%-16s %13.2fx %17.2fx   (goal: at most 1.20x each)\n", "velora / bare", time_ratio, memory_ratio);
  ::rmdir(folder);
  return 0;
}
