// velora-highscore: the game's high-score service for local play and demos.
// Serves http://127.0.0.1:<port>/velora/ until Ctrl+C.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "peers/highscore/HighScorePeer.h"

namespace {

constexpr std::uint16_t kDefaultPort = 8765;  // the game's default base address points here

int Usage() {
  std::fprintf(stderr, "usage: velora-highscore [--port N]   (default %u)\n", kDefaultPort);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = kDefaultPort;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      const std::string value = argv[++i];
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) == 0 || std::stoul(value) > 65535) {
        return Usage();
      }
      port = static_cast<std::uint16_t>(std::stoul(value));
    } else {
      return Usage();
    }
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
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  highscore_peer::HighScorePeer peer(port);
  std::string error;
  if (!peer.Start(&error)) {
    std::fprintf(stderr, "velora-highscore: cannot listen on %s\n", error.c_str());
    return 1;
  }
  std::printf("velora high-score service on %s/velora/  (Ctrl+C ends it)\n", peer.BaseAddress().c_str());
  std::fflush(stdout);

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  peer.Stop();
  return 0;
}
