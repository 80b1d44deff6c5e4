// A fresh download of a generated set of three packages (about 50 MB of
// text, program-like binaries and incompressible data) into an empty folder:
// the installer's PackageClient, run headless with a recording report,
// against the real package server on loopback, side by side with an rsync
// daemon on loopback serving the same root (`rsync -a` and `rsync -az`).
// Runs alternate; the medians of the wall times and their ratios are printed.
// Goal: the package client takes no longer than `rsync -a`.
//
//   bench_fresh_download [runs] [megabytes]     (default 5 runs, 50 MB)

#include <QCoreApplication>

#include "bench/package_transfer_support.h"
#include "install/net/HeadlessDownload.h"
#include "install/platform/InstallRoot.h"
#include "install/net/NetConnection.h"
#include "install/net/ServerList.h"
#include "install/packages/Package.h"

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const int runs = CountArgument(argc, argv, 1, 5);
  const std::uint64_t megabytes = CountArgument(argc, argv, 2, 50);
  WorkDir work("bench_fresh_download");
  const fs::path root = PublishNewSet(work.path(), megabytes);
  const std::uint64_t setBytes = TreeBytes(root);

  install::InitNetworking();
  PackageServerProcess server(root);
  RsyncDaemon rsync(root, work.path());
  const fs::path ours = work.path() / "install";
  const fs::path theirs = work.path() / "rsync";

  // Wall time, and CPU time of both ends: the client (this process, or the
  // rsync child) and the server (the package server, or the daemon with the
  // children it forked per connection).
  struct Contender {
    const char* name;
    std::function<bool()> download;
    std::vector<double> ms;
    std::vector<double> cpuMs;
  };
  std::vector<Contender> contenders = {
      {"PackageClient", [&] { return DownloadWithPackageClient(server.port(), ours); }, {}, {}},
      {"rsync -a", [&] { return DownloadWithRsync(rsync.Url(), theirs, false); }, {}, {}},
      {"rsync -az", [&] { return DownloadWithRsync(rsync.Url(), theirs, true); }, {}, {}},
  };
  // Warm-up: fills the page cache and the server's cache of fresh downloads,
  // and checks that every contender delivers the set.
  ::sync();
  for (Contender& contender : contenders) {
    if (!contender.download()) Die(std::string(contender.name) + " failed");
  }
  if (!SameFiles(root, ours, true) || !SameFiles(root, theirs, false)) Die("a download differs from the set");

  for (int run = 0; run < runs; ++run) {
    // Rotate who goes first so that no one always meets a warmer cache.
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& contender = contenders[(k + static_cast<std::size_t>(run)) % contenders.size()];
      const bool ours = &contender == &contenders[0];
      const double cpuBefore = ours ? OwnCpuMs(RUSAGE_SELF) + server.CpuMs() : OwnCpuMs(RUSAGE_CHILDREN) + rsync.CpuMs();
      const auto start = Clock::now();
      if (!contender.download()) Die(std::string(contender.name) + " failed");
      contender.ms.push_back(MsSince(start));
      // The daemon reaps its connection's child a moment after the client ends.
      if (!ours) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const double cpuAfter = ours ? OwnCpuMs(RUSAGE_SELF) + server.CpuMs() : OwnCpuMs(RUSAGE_CHILDREN) + rsync.CpuMs();
      contender.cpuMs.push_back(cpuAfter - cpuBefore);
    }
    std::printf("run %d:", run + 1);
    for (const Contender& contender : contenders) std::printf("  %s %.0f ms", contender.name, contender.ms.back());
    std::printf("\n");
  }
  install::ShutdownNetworking();

  const double client = Median(contenders[0].ms);
  std::printf("\nfresh download of %.1f MB in 3 packages over loopback, %d runs each, load average %s\n",
              static_cast<double>(setBytes) / 1e6, runs, LoadAverage().c_str());
  for (const Contender& contender : contenders)
    std::printf("  %-14s median %8.0f ms  %7.1f MB/s   CPU of both ends %6.0f ms\n", contender.name,
                Median(contender.ms), static_cast<double>(setBytes) / 1e3 / Median(contender.ms), Median(contender.cpuMs));
  std::printf("ratio of wall times PackageClient / rsync -a:  %.2fx (goal <= 1.00x)\n", client / Median(contenders[1].ms));
  std::printf("ratio of wall times PackageClient / rsync -az: %.2fx\n", client / Median(contenders[2].ms));
  std::printf("ratio of CPU times PackageClient / rsync -a:   %.2fx, / rsync -az: %.2fx\n",
              Median(contenders[0].cpuMs) / Median(contenders[1].cpuMs), Median(contenders[0].cpuMs) / Median(contenders[2].cpuMs));
  return 0;
}
