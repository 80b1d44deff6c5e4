// velora-highscore: the game's high-score service. Serves
// http://127.0.0.1:<port>/velora/ until Ctrl+C or SIGTERM, keeping the scores
// in an SQLite database.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "peers/highscore/HighScorePeer.h"

namespace {

constexpr std::uint16_t kDefaultPort = 8765;  // the game's default base address points here

// The default port and paths are spelled out in this text, so a change to kDefaultPort or
// DefaultDatabase has to be repeated here.
constexpr char kUsage[] =
    "usage: velora-highscore [--port N] [--db FILE]\n"
    "\n"
    "The game's high-score service on http://127.0.0.1:PORT/velora/: sendhigh.php\n"
    "takes a score, highscore.php lists the kept scores, index.php is the game's\n"
    "page. It listens on 127.0.0.1 only; put a web server in front of it to\n"
    "serve players elsewhere.\n"
    "\n"
    "  --port N   the port to listen on, 0 for any free one (default 8765)\n"
    "  --db FILE  the SQLite database of the scores, made when missing (default\n"
    "             $XDG_STATE_HOME/velora-highscore/scores.db, or\n"
    "             ~/.local/state/velora-highscore/scores.db); :memory: keeps\n"
    "             them in memory until the service stops\n"
    "\n"
    "Every score is on disk before the game is told \"OK database\", and the same\n"
    "score is kept once only. A database the service cannot use (a damaged\n"
    "file, another program's database) is left as it is, and the service ends\n"
    "with status 1.\n";

// Returns the exit status so that main can return the call directly: 2 for a wrong command line,
// while failures to start give 1.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "velora-highscore: %s\n(velora-highscore --help tells the options)\n", problem.c_str());
  return 2;
}

// Where the scores are kept when --db is not given; empty when neither
// XDG_STATE_HOME nor HOME is set.
std::filesystem::path DefaultDatabase() {
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path folder;
  // A relative XDG_STATE_HOME is passed over as if unset, so the database never depends on the
  // working directory through it. With HOME=/home/ann the result is then
  // /home/ann/.local/state/velora-highscore/scores.db.
  if (state && *state == '/') {
    folder = state;
  } else if (home && *home) {
    folder = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return folder / "velora-highscore" / "scores.db";
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = kDefaultPort;
  std::string database;
  // Options are taken from left to right and a repeated one overrides the earlier value. An
  // option's value is consumed unseen, so "--db --help" names a file called --help.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (argument != "--port" && argument != "--db") return Usage("unknown option " + std::string(argument));
    if (i + 1 >= argc) return Usage(std::string(argument) + " needs a value");
    const std::string value = argv[++i];
    if (argument == "--db") {
      // An empty database string means further down that --db was not given, so an empty value
      // must not get that far.
      if (value.empty()) return Usage("--db must not be empty");
      database = value;
      continue;
    }
    // The order matters: std::stoul throws on text without digits and on overflow, so it runs only
    // on one to five digits. "-1" stops at the digit test, while "70000" reaches the range test
    // and fails there.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(value) > 65535) {
      return Usage("--port wants a port 0-65535, not \"" + value + "\"");
    }
    port = static_cast<std::uint16_t>(std::stoul(value));
  }
  if (database.empty()) {
    // Only the default location gets its folders made; a path from --db is passed on as given.
    const std::filesystem::path path = DefaultDatabase();
    if (path.empty()) return Usage("neither XDG_STATE_HOME nor HOME is set: give --db FILE");
    std::error_code failed;
    // Folders that already exist are no error here, and the error_code overload reports failures
    // without throwing.
    std::filesystem::create_directories(path.parent_path(), failed);
    if (failed) {
      std::fprintf(stderr, "velora-highscore: cannot make %s: %s\n", path.parent_path().c_str(),
                   failed.message().c_str());
      return 1;
    }
    database = path;
  }

  // Ctrl+C and SIGTERM are taken with sigwait; every thread inherits the mask.
  // A shell starting the service in the background ignores SIGINT for it,
  // and an ignored signal never reaches sigwait: take it back first.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // From here on a stop signal stays pending instead of ending the process, so one that arrives
  // during Start is still taken by sigwait. The block has to come before Start for threads made
  // there to inherit it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  highscore_peer::HighScorePeer peer(port, database);
  std::string error;
  if (!peer.Start(&error)) {
    std::fprintf(stderr, "velora-highscore: cannot start: %s\n", error.c_str());
    return 1;
  }
  std::printf("velora high-score service on %s/velora/, scores in %s  (Ctrl+C ends it)\n",
              peer.BaseAddress().c_str(), database.c_str());
  // Stdout is fully buffered when it goes to a pipe or file, and the main thread blocks next, so
  // the line would otherwise stay unseen until exit.
  std::fflush(stdout);

  int signal_number = 0;
  // The main thread sleeps here until either signal comes; which one it was makes no difference.
  // Stop then runs as ordinary code, free of the limits on signal handlers.
  sigwait(&stop_signals, &signal_number);
  peer.Stop();
  return 0;
}
