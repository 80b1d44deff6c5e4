#pragma once

// The part of a peer program's main that every server shares: its log on
// standard error and its life from listening to the stop signal.

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "peers/common/Endpoint.h"
#include "peers/common/StopSignals.h"

namespace peers {

// A server's log: each line on standard error after the program's name.
// Empty (nothing logged) when `quiet`.
inline std::function<void(std::string_view)> StderrLog(const char* program, bool quiet) {
  if (quiet) return {};
  return [program](std::string_view line) {
    std::fprintf(stderr, "%s: %.*s\n", program, static_cast<int>(line.size()), line.data());
  };
}

// Listens on `listen`, says where on standard output (a script may wait
// for that line), and serves until SIGINT or SIGTERM. The program's exit
// code: 0 after a clean stop, 1 when it could not listen or its loop failed.
template <typename Server>
int ServeUntilStopped(const char* program, Server& server, const Endpoint& listen, bool quiet) {
  std::string error;
  if (!server.Listen(listen, &error)) {
    std::fprintf(stderr, "%s: cannot listen: %s\n", program, error.c_str());
    return 1;
  }
  StopOnSignals(server.Loop());
  std::printf("%s listening on %s  (Ctrl+C stops it)\n", program, server.Listening().ToString().c_str());
  std::fflush(stdout);
  if (!server.Run(&error)) {
    std::fprintf(stderr, "%s: %s\n", program, error.c_str());
    return 1;
  }
  if (!quiet) std::fprintf(stderr, "%s: stopped\n", program);
  return 0;
}

}  // namespace peers
