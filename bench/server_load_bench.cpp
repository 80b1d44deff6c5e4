// The package server under load: 100 installers (coralbay-fetch, the real
// PackageClient) download the generated set of three packages (about 50 MB)
// from one server on loopback at the same time. Every one must finish, verify
// its packages and hold the set byte for byte. Prints the server's peak
// resident memory and the aggregate throughput against one client alone.
//
//   bench_server_load [clients] [megabytes]     (default 100 clients, 50 MB)

#include "bench/package_transfer_support.h"

using namespace transferbench;

namespace {

std::vector<std::string> FetchArguments(std::uint16_t port, const fs::path& install) {
  return {(BinDir() / "coralbay-fetch").string(), "--server", "127.0.0.1:" + std::to_string(port), "--install",
          install.string()};
}

}  // namespace

int main(int argc, char** argv) {
  const int clients = CountArgument(argc, argv, 1, 100);
  const std::uint64_t megabytes = CountArgument(argc, argv, 2, 50);
  WorkDir work("bench_server_load");
  const fs::path root = PublishNewSet(work.path(), megabytes);
  fs::remove_all(work.path() / "source");
  const std::uint64_t setBytes = TreeBytes(root);

  PackageServerProcess server(root);
  // One client alone, after a first run that fills the server's cache of
  // fresh downloads; the best of three.
  const fs::path single = work.path() / "single";
  double singleMs = 0;
  for (int run = 0; run < 4; ++run) {
    fs::remove_all(single);
    const auto start = Clock::now();
    if (!Run(FetchArguments(server.port(), single))) Die("a single client failed");
    const double ms = MsSince(start);
    if (run == 1 || (run > 1 && ms < singleMs)) singleMs = ms;
  }
  if (!SameFiles(root, single, true)) Die("the single client's install differs from the set");
  fs::remove_all(single);
  const long rssAlone = server.PeakRssKiB();
  const double serverCpuBefore = server.CpuMs();

  std::printf("starting %d clients at once...\n", clients);
  std::vector<std::unique_ptr<Child>> fetches;
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i)
    fetches.push_back(std::make_unique<Child>(FetchArguments(server.port(), work.path() / ("client" + std::to_string(i))),
                                              false, true));
  int failed = 0;
  for (auto& fetch : fetches) failed += fetch->Wait() ? 0 : 1;
  const double allMs = MsSince(start);
  const long rssPeak = server.PeakRssKiB();
  const double serverCpuMs = server.CpuMs() - serverCpuBefore;

  int differing = 0;
  for (int i = 0; i < clients; ++i) {
    const fs::path install = work.path() / ("client" + std::to_string(i));
    if (!SameFiles(root, install, true)) ++differing;
    fs::remove_all(install);
  }

  const double singleRate = static_cast<double>(setBytes) / 1e3 / singleMs;
  const double allRate = static_cast<double>(clients) * static_cast<double>(setBytes) / 1e3 / allMs;
  std::printf("\n%d clients at once, each %.1f MB in 3 packages over loopback, load average %s\n", clients,
              static_cast<double>(setBytes) / 1e6, LoadAverage().c_str());
  std::printf("  completed and verified: %d of %d (%d failed, %d differ from the set)\n", clients - failed - differing,
              clients, failed, differing);
  std::printf("  one client alone:  %8.0f ms  %7.1f MB/s\n", singleMs, singleRate);
  std::printf("  %3d clients:       %8.0f ms  %7.1f MB/s aggregate, server CPU %.0f ms\n", clients, allMs, allRate,
              serverCpuMs);
  std::printf("  server peak resident memory: %.1f MB after one client, %.1f MB with %d clients (%.0f KB per client)\n",
              static_cast<double>(rssAlone) / 1024, static_cast<double>(rssPeak) / 1024, clients,
              static_cast<double>(rssPeak - rssAlone) / clients);
  std::printf("ratio of throughput %d clients / one client: %.2fx\n", clients, allRate / singleRate);
  return failed + differing == 0 ? 0 : 1;
}
