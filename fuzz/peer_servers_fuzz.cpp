// Feeds arbitrary bytes, as a client would send them, to the locator and to
// the package server (with a small root of packages), each over a socket
// pair into its real event loop and session. Whatever arrives, a server must
// answer within its limits and end the conversation when the client goes.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "peers/locator/LocatorServer.h"
#include "peers/packageserver/PackageServer.h"

namespace {

namespace fs = std::filesystem;

// A root with two small packages for the process's lifetime.
struct Root {
  Root() {
    fs::remove_all(path);
    fs::create_directories(path / "Lobby/art");
    fs::create_directories(path / "Cashier");
    std::ofstream(path / "Lobby/a.txt") << std::string(3000, 'a') << "lobby lobby lobby";
    std::ofstream(path / "Lobby/art/b.bin") << std::string(700, '\x07');
    std::ofstream(path / "Lobby/empty");
    std::ofstream(path / "Cashier/c") << "c";
  }
  ~Root() { fs::remove_all(path); }
  packageserver::Catalog Catalog() const {
    std::string error;
    auto catalog = packageserver::Catalog::Load(path, &error);
    fuzz::Check(catalog.has_value());
    return std::move(*catalog);
  }
  const fs::path path = fs::temp_directory_path() / ("peer-servers-fuzz-" + std::to_string(getpid()));
};

// Sends data to loop as one client and serves it until it is gone; the
// client reads nothing and leaves once it has said everything.
void Converse(peers::EventLoop& loop, const std::uint8_t* data, std::size_t size) {
  int pair[2];
  fuzz::Check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
  loop.Adopt(pair[0]);
  if (size > 0) fuzz::Check(write(pair[1], data, size) == static_cast<ssize_t>(size));
  close(pair[1]);
  std::string error;
  fuzz::Check(loop.ServeUntilNoClients(&error));
  fuzz::Check(loop.ClientCount() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static locator::LocatorServer locatorServer({.names = {"10.0.0.1", "casino.example"}}, {});
  static const Root root;
  static packageserver::PackageServer packageServer(root.Catalog(), {});
  if (size > 16 * 1024) return 0;  // more than a socket pair holds unread
  Converse(locatorServer.Loop(), data, size);
  Converse(packageServer.Loop(), data, size);
  return 0;
}
