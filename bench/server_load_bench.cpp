// The package server under load: 100 installers (coralbay-fetch, the real
// PackageClient) download the generated set of three packages (about 50 MB)
// from one server on loopback at the same time. Every one must finish, verify
// its packages and hold the set byte for byte. Prints the server's peak
// resident memory and the aggregate throughput against one client alone
// (goal: at least 0.9x, the server is not the bottleneck).
//
// With --update, 50 installers each update a copy of their own, changed in
// 10 % of its bytes in different places, so that every one needs the
// server's encoder; against one such client alone: the aggregate throughput
// (goal: at least 1.6x, both cores at work) and the slowest client against
// the median (goal: at most 1.5x, no client starves).
//
//   bench_server_load [clients] [megabytes]              (default 100 clients, 50 MB)
//   bench_server_load --update [clients] [megabytes]     (default 50 clients, 10 MB)

#include "bench/package_transfer_support.h"

using namespace transferbench;

namespace {

std::vector<std::string> FetchArguments(std::uint16_t port, const fs::path& install) {
  return {(BinDir() / "coralbay-fetch").string(), "--server", "127.0.0.1:" + std::to_string(port), "--install",
          install.string()};
}

// An install of root changed in about 10 % of its bytes, differently for
// each seed; the package files under installed/ stay as published.
void ChangedInstall(const fs::path& root, const fs::path& install, std::uint64_t seed) {
  fs::remove_all(install);
  for (const char* package : kPackages)
    fs::copy(root / package, install, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const auto& entry : fs::directory_iterator(install))
    if (entry.is_directory() && entry.path().filename() != "installed") ChangeSet(entry.path(), 0.10, seed);
}

int UpdateLoad(int clients, std::uint64_t megabytes) {
  WorkDir work("bench_server_load");
  const fs::path root = PublishNewSet(work.path(), megabytes);
  fs::remove_all(work.path() / "source");
  const std::uint64_t setBytes = PackageBytes(root);
  PackageServerProcess server(root);

  // One client alone, each run on a newly changed copy; a first run warms
  // the caches, then the median of three.
  const fs::path single = work.path() / "single";
  std::vector<double> singleMs;
  for (int run = 0; run < 4; ++run) {
    ChangedInstall(root, single, 1000 + static_cast<std::uint64_t>(run));
    const auto start = Clock::now();
    if (!Run(FetchArguments(server.port(), single))) Die("a single client failed");
    if (run > 0) singleMs.push_back(MsSince(start));
    if (!SameFiles(root, single, true)) Die("the single client's update differs from the set");
  }
  fs::remove_all(single);

  std::printf("changing %d copies of the set...\n", clients);
  for (int i = 0; i < clients; ++i)
    ChangedInstall(root, work.path() / ("client" + std::to_string(i)), static_cast<std::uint64_t>(i) + 1);
  const double serverCpuBefore = server.CpuMs();
  std::printf("starting %d clients at once...\n", clients);
  std::vector<std::unique_ptr<Child>> fetches;
  std::vector<double> clientMs(static_cast<std::size_t>(clients));
  std::vector<int> failed(static_cast<std::size_t>(clients));
  const auto start = Clock::now();
  for (int i = 0; i < clients; ++i)
    fetches.push_back(std::make_unique<Child>(FetchArguments(server.port(), work.path() / ("client" + std::to_string(i))),
                                              false, true));
  // Each client's own end, as it comes.
  std::vector<std::thread> waiters;
  for (int i = 0; i < clients; ++i) {
    waiters.emplace_back([&, i] {
      failed[static_cast<std::size_t>(i)] = fetches[static_cast<std::size_t>(i)]->Wait() ? 0 : 1;
      clientMs[static_cast<std::size_t>(i)] = MsSince(start);
    });
  }
  for (std::thread& waiter : waiters) waiter.join();
  const double allMs = *std::max_element(clientMs.begin(), clientMs.end());
  const double serverCpuMs = server.CpuMs() - serverCpuBefore;
  int differing = 0;
  for (int i = 0; i < clients; ++i) {
    const fs::path install = work.path() / ("client" + std::to_string(i));
    if (!SameFiles(root, install, true)) ++differing;
    fs::remove_all(install);
  }
  const int failures = static_cast<int>(std::count(failed.begin(), failed.end(), 1));

  const double alone = Median(singleMs);
  const double singleRate = static_cast<double>(setBytes) / 1e3 / alone;
  const double allRate = static_cast<double>(clients) * static_cast<double>(setBytes) / 1e3 / allMs;
  const double median = Median(clientMs);
  const double slowest = allMs;
  std::printf("\n%d clients at once, each updating its own copy of %.1f MB in 3 packages changed in 10 %% of its bytes,\n"
              "over loopback, load average %s\n",
              clients, static_cast<double>(setBytes) / 1e6, LoadAverage().c_str());
  std::printf("  completed and verified: %d of %d (%d failed, %d differ from the set)\n", clients - failures - differing,
              clients, failures, differing);
  std::printf("  one client alone:  %8.0f ms  %7.1f MB/s (median of %zu)\n", alone, singleRate, singleMs.size());
  std::printf("  %3d clients:       %8.0f ms  %7.1f MB/s aggregate, server CPU %.0f ms (%.2f cores)\n", clients, allMs,
              allRate, serverCpuMs, serverCpuMs / allMs);
  std::printf("  per client: fastest %.0f ms, median %.0f ms, slowest %.0f ms\n",
              *std::min_element(clientMs.begin(), clientMs.end()), median, slowest);
  std::printf("ratio of throughput %d clients / one client: %.2fx (goal >= 1.60x)\n", clients, allRate / singleRate);
  std::printf("ratio of slowest / median client: %.2fx (goal <= 1.50x)\n", slowest / median);
  return failures + differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--update") {
    return UpdateLoad(CountArgument(argc - 1, argv + 1, 1, 50), CountArgument(argc - 1, argv + 1, 2, 10));
  }
  const int clients = CountArgument(argc, argv, 1, 100);
  const std::uint64_t megabytes = CountArgument(argc, argv, 2, 50);
  WorkDir work("bench_server_load");
  const fs::path root = PublishNewSet(work.path(), megabytes);
  fs::remove_all(work.path() / "source");
  const std::uint64_t setBytes = PackageBytes(root);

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
