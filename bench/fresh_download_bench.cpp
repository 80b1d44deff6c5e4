// A fresh download of three packages into an empty folder: the installer's
// PackageClient, run headless with a recording report, against the real
// package server on loopback, side by side with an rsync daemon on loopback
// serving the same root (`rsync -a` and `rsync -az`). Two sets: a generated
// one (text, program-like binaries and incompressible data) and one of real
// files of this machine (the Qt libraries and other shared libraries, fonts,
// gzipped archives). Each run starts a new server process on the published
// root (the fresh encodings come from coralbay-publish's cache) and measures
// its first client, then a second client of the same process (warm); runs
// rotate who goes first. The medians of wall and CPU times (both ends) and
// their ratios are printed. Goals: the package client takes no longer than
// `rsync -a` on both runs, with at most 1.5x its CPU time.
//
// With --rate MBPS every contender goes through a relay that paces each
// direction to MBPS megabits per second, as a link of that speed would, and
// the bytes on the wire are printed beside the times; there compression
// should pay (goal at 20 Mbit/s: at most 0.7x `rsync -a`'s wall time).
//
//   bench_fresh_download [runs] [megabytes] [--set generated|real|both] [--rate MBPS]
//     (default 5 runs, 50 MB generated and 44 MB real, both sets, no pacing)

#include <QCoreApplication>

#include <cstring>

#include "bench/package_transfer_support.h"
#include "install/net/HeadlessDownload.h"
#include "install/net/NetConnection.h"
#include "install/net/ServerList.h"
#include "install/packages/Package.h"
#include "install/platform/InstallRoot.h"

using namespace transferbench;

namespace {

// One download by the package client into an empty install folder.
bool DownloadWithPackageClient(std::uint16_t port, const fs::path& install) {
  fs::remove_all(install);
  fs::create_directories(install);
  install::ServerList servers{};
  servers[0] = {0x7F000001, static_cast<std::uint32_t>(port - install::kPackageServerPortOffset)};
  std::vector<install::Package> packages(std::size(kPackages));
  for (std::size_t i = 0; i < packages.size(); ++i) packages[i].SetName(kPackages[i]);
  const install::InstallRoot root = *install::InstallRoot::FromPath(fs::absolute(install));
  const install::HeadlessDownloadResult result = install::RunHeadlessDownload(servers, packages, root);
  if (!result.installed || result.reports.size() != 2) {
    for (const std::string& report : result.reports) std::fprintf(stderr, "  %s\n", report.c_str());
    return false;
  }
  return true;
}

bool DownloadWithRsync(const std::string& url, const fs::path& destination, bool compress) {
  fs::remove_all(destination);
  return Run({"rsync", compress ? "-az" : "-a", url, destination.string()});
}

struct Options {
  int runs = 5;
  std::uint64_t megabytes = 0;  // 0: each set's default
  bool generated = true;
  bool real = true;
  double rate = 0;              // Mbit/s; 0: no pacing
};

Options ReadOptions(int argc, char** argv) {
  Options options;
  int position = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--rate" && i + 1 < argc) {
      options.rate = std::atof(argv[++i]);
    } else if (argument == "--set" && i + 1 < argc) {
      const std::string set = argv[++i];
      options.generated = set != "real";
      options.real = set != "generated";
    } else if (position == 0) {
      options.runs = std::max(1, std::atoi(argv[i]));
      ++position;
    } else {
      options.megabytes = static_cast<std::uint64_t>(std::max(1, std::atoi(argv[i])));
    }
  }
  return options;
}

// What one contender took per run.
struct Contender {
  const char* name;
  std::vector<double> ms;
  std::vector<double> cpuMs;
  std::vector<double> wire;  // bytes from the server, with --rate
};

void Measure(const char* setName, const fs::path& work, const fs::path& root, const Options& options) {
  const std::uint64_t setBytes = PackageBytes(root);
  RsyncDaemon rsync(root, work);
  std::optional<CountingRelay> rsyncRelay;
  if (options.rate > 0) rsyncRelay.emplace(rsync.port(), options.rate);
  const std::string url = rsync.Url(rsyncRelay ? rsyncRelay->port() : 0);
  const fs::path ours = work / "install";
  const fs::path theirs = work / "rsync";

  Contender first{"first client", {}, {}, {}};
  Contender warm{"warm", {}, {}, {}};
  Contender plain{"rsync -a", {}, {}, {}};
  Contender compressed{"rsync -az", {}, {}, {}};

  // The package server: a new process, its first client, then a second one.
  const auto ourRun = [&] {
    PackageServerProcess server(root);
    std::optional<CountingRelay> relay;
    if (options.rate > 0) relay.emplace(server.port(), options.rate);
    const std::uint16_t port = relay ? relay->port() : server.port();
    for (Contender* contender : {&first, &warm}) {
      if (relay) relay->Reset();
      const double cpuBefore = OwnCpuMs(RUSAGE_SELF) + server.CpuMs();
      const auto start = Clock::now();
      if (!DownloadWithPackageClient(port, ours)) Die(std::string(contender->name) + " failed");
      contender->ms.push_back(MsSince(start));
      contender->cpuMs.push_back(OwnCpuMs(RUSAGE_SELF) + server.CpuMs() - cpuBefore);
      if (relay) contender->wire.push_back(static_cast<double>(relay->down()));
    }
  };
  const auto rsyncRun = [&](Contender& contender, bool compress) {
    if (rsyncRelay) rsyncRelay->Reset();
    const double cpuBefore = OwnCpuMs(RUSAGE_CHILDREN) + rsync.CpuMs();
    const auto start = Clock::now();
    if (!DownloadWithRsync(url, theirs, compress)) Die(std::string(contender.name) + " failed");
    contender.ms.push_back(MsSince(start));
    // The daemon reaps its connection's child a moment after the client ends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    contender.cpuMs.push_back(OwnCpuMs(RUSAGE_CHILDREN) + rsync.CpuMs() - cpuBefore);
    if (rsyncRelay) contender.wire.push_back(static_cast<double>(rsyncRelay->down()));
  };
  const std::vector<std::function<void()>> turns = {ourRun, [&] { rsyncRun(plain, false); },
                                                     [&] { rsyncRun(compressed, true); }};

  // Warm-up: fills the page cache and checks that every contender delivers
  // the set.
  ::sync();
  for (const auto& turn : turns) turn();
  if (!SameFiles(root, ours, true) || !SameFiles(root, theirs, false)) Die("a download differs from the set");
  for (Contender* contender : {&first, &warm, &plain, &compressed}) {
    contender->ms.clear();
    contender->cpuMs.clear();
    contender->wire.clear();
  }

  for (int run = 0; run < options.runs; ++run) {
    // Rotate who goes first so that no one always meets a warmer cache.
    for (std::size_t k = 0; k < turns.size(); ++k) turns[(k + static_cast<std::size_t>(run)) % turns.size()]();
    std::printf("run %d:", run + 1);
    for (const Contender* contender : {&first, &warm, &plain, &compressed})
      std::printf("  %s %.0f ms", contender->name, contender->ms.back());
    std::printf("\n");
  }

  std::printf("\nfresh download of the %s set, %.1f MB in 3 packages over loopback%s, %d runs each, load average %s\n",
              setName, static_cast<double>(setBytes) / 1e6,
              options.rate > 0 ? (" paced to " + std::to_string(static_cast<int>(options.rate)) + " Mbit/s").c_str() : "",
              options.runs, LoadAverage().c_str());
  for (const Contender* contender : {&first, &warm, &plain, &compressed}) {
    std::printf("  %-13s median %8.0f ms  %7.1f MB/s   CPU of both ends %6.0f ms", contender->name, Median(contender->ms),
                static_cast<double>(setBytes) / 1e3 / Median(contender->ms), Median(contender->cpuMs));
    if (!contender->wire.empty()) std::printf("   %10.0f bytes down", Median(contender->wire));
    std::printf("\n");
  }
  const double goal = options.rate > 0 && options.rate <= 20 ? 0.7 : 1.0;
  for (const Contender* ours : {&first, &warm}) {
    std::printf("%-12s / rsync -a: wall %.2fx (goal <= %.2fx), CPU %.2fx (goal <= 1.50x);  / rsync -az: wall %.2fx, CPU %.2fx\n",
                ours->name, Median(ours->ms) / Median(plain.ms), goal, Median(ours->cpuMs) / Median(plain.cpuMs),
                Median(ours->ms) / Median(compressed.ms), Median(ours->cpuMs) / Median(compressed.cpuMs));
  }
  if (!first.wire.empty()) {
    std::printf("bytes down: package server / rsync -a %.2fx, / rsync -az %.2fx\n", Median(first.wire) / Median(plain.wire),
                Median(first.wire) / Median(compressed.wire));
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const Options options = ReadOptions(argc, argv);
  WorkDir work("bench_fresh_download");
  install::InitNetworking();
  if (options.generated) {
    const fs::path folder = work.path() / "generated";
    const fs::path root = PublishNewSet(folder, options.megabytes ? options.megabytes : 50);
    Measure("generated", folder, root, options);
    fs::remove_all(folder);
  }
  if (options.real) {
    const fs::path folder = work.path() / "real";
    const std::uint64_t megabytes = options.megabytes ? options.megabytes : 44;
    std::printf("copying about %llu MB of shared libraries, fonts and archives...\n",
                static_cast<unsigned long long>(megabytes));
    MakeRealSet(folder / "source", megabytes);
    Publish(folder / "source", folder / "root");
    Measure("real", folder, folder / "root", options);
  }
  install::ShutdownNetworking();
  return 0;
}
