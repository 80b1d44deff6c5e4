// coralbay-fetch: downloads the casino's packages from a package server
// without any window, as the installer's download dialog would, and prints
// what the client reported. For benchmarks and for trying a server by hand.
//
//   coralbay-fetch --server 127.0.0.1:22052 --install DIR [PACKAGE...]
//
// PACKAGE defaults to Lobby, Cashier and Blackjack (at most three).

#include <arpa/inet.h>

#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/net/HeadlessDownload.h"
#include "install/platform/InstallRoot.h"
#include "install/net/NetConnection.h"
#include "install/packages/Package.h"

namespace {

constexpr char kUsage[] = "usage: coralbay-fetch --server ADDR:PORT --install DIR [PACKAGE...]\n";

constexpr char kHelp[] =
    "\n"
    "Downloads the casino's packages from the package server at ADDR:PORT into\n"
    "DIR, as the installer's download would (deltas against what DIR holds), and\n"
    "prints what the client reports. PACKAGE defaults to Lobby, Cashier and\n"
    "Blackjack (at most three). Ends with status 0 when every package arrived.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Reads "a.b.c.d:port" as a list entry whose port + 2052 is that port.
bool ParseServer(const std::string& text, install::ServerEntry& entry) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  in_addr address{};
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &address) != 1) return false;
  char* end = nullptr;
  const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || port < static_cast<long>(install::kPackageServerPortOffset) || port > 65535) return false;
  entry.address = ntohl(address.s_addr);
  entry.port = static_cast<std::uint32_t>(port) - install::kPackageServerPortOffset;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  install::ServerList servers{};
  std::string installPath;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (argument == "--server" && i + 1 < argc) {
      if (!ParseServer(argv[++i], servers[0])) return Usage();
    } else if (argument == "--install" && i + 1 < argc) {
      installPath = argv[++i];
    } else if (argument.starts_with("-")) {
      return Usage();
    } else {
      names.push_back(argument);
    }
  }
  if (servers[0].address == 0 || installPath.empty() || names.size() > 3) return Usage();
  if (names.empty()) names = {"Lobby", "Cashier", "Blackjack"};
  // The folder is made absolute and normal against the working folder here,
  // once: every later step reaches it through the one InstallRoot.
  std::error_code error;
  const std::optional<install::InstallRoot> root =
      install::InstallRoot::FromPath(std::filesystem::absolute(installPath, error).lexically_normal());
  if (!root || !root->Create()) {
    std::fprintf(stderr, "%s: cannot be used as the install folder\n", installPath.c_str());
    return 1;
  }

  std::vector<install::Package> packages(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) packages[i].SetName(names[i]);
  if (!install::InitNetworking()) {
    std::fprintf(stderr, "Could not initialize networking.\n");
    return 1;
  }
  const install::HeadlessDownloadResult result = install::RunHeadlessDownload(servers, packages, *root);
  install::ShutdownNetworking();
  for (const std::string& report : result.reports) std::printf("%s\n", report.c_str());
  std::printf("%lld bytes written, %lld of them from installed copies\n", static_cast<long long>(result.progress),
              static_cast<long long>(result.reusedBytes));
  return result.installed ? 0 : 1;
}
