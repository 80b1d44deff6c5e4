// An update: the generated set of three packages (about 50 MB) is installed,
// then about 10 % of its bytes change in scattered runs of 64 to 2048 bytes.
// The installer's PackageClient fetches the new set from the real package
// server as deltas against what is installed; rsync
// (`rsync -a --no-whole-file`, with and without -z) updates a copy of the old
// set from a daemon serving the new one. Both talk through a relay that counts
// the bytes of each direction; rsync's own --stats are printed beside them.
// Goal: the server sends no more bytes than rsync -z.
//
//   bench_update_download [megabytes] [percent changed]   (default 50 MB, 10 %)

#include <QCoreApplication>

#include "bench/package_transfer_support.h"
#include "install/net/HeadlessDownload.h"
#include "install/platform/InstallRoot.h"
#include "install/net/NetConnection.h"
#include "install/net/ServerList.h"
#include "install/packages/Package.h"

using namespace transferbench;

namespace {

// Copies the package folders of a server root into one install folder, as
// an install of that root leaves it.
void InstallCopy(const fs::path& root, const fs::path& install) {
  fs::remove_all(install);
  for (const char* package : kPackages)
    fs::copy(root / package, install, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Traffic {
  std::uint64_t down = 0;  // server to client
  std::uint64_t up = 0;    // client to server
  double ms = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::uint64_t megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const double percent = argc > 2 ? std::atof(argv[2]) : 10.0;
  WorkDir work("bench_update_download");
  const fs::path oldRoot = work.path() / "old";
  const fs::path newRoot = work.path() / "new";
  std::printf("generating %llu MB in three packages and changing %.0f %% of it...\n",
              static_cast<unsigned long long>(megabytes), percent);
  MakeSet(work.path() / "source", megabytes);
  Publish(work.path() / "source", oldRoot);
  const std::uint64_t changed = ChangeSet(work.path() / "source", percent / 100.0);
  Publish(work.path() / "source", newRoot);
  const std::uint64_t setBytes = TreeBytes(newRoot);

  install::InitNetworking();
  // The package client against the real server, through the relay.
  Traffic ours;
  std::int64_t reused = 0;
  {
    PackageServerProcess server(newRoot);
    CountingRelay relay(server.port());
    const fs::path install = work.path() / "install";
    InstallCopy(oldRoot, install);
    install::ServerList servers{};
    servers[0] = {0x7F000001, static_cast<std::uint32_t>(relay.port() - install::kPackageServerPortOffset)};
    std::vector<install::Package> packages(std::size(kPackages));
    for (std::size_t i = 0; i < packages.size(); ++i) packages[i].SetName(kPackages[i]);
    const auto start = Clock::now();
    const install::InstallRoot root = *install::InstallRoot::FromPath(fs::absolute(install));
    const install::HeadlessDownloadResult result = install::RunHeadlessDownload(servers, packages, root);
    ours.ms = MsSince(start);
    if (!result.installed) {
      for (const std::string& report : result.reports) std::fprintf(stderr, "  %s\n", report.c_str());
      Die("the package client failed");
    }
    if (!SameFiles(newRoot, install, true)) Die("the package client's update differs from the new set");
    ours.down = relay.down();
    ours.up = relay.up();
    reused = result.reusedBytes;
  }
  install::ShutdownNetworking();

  // rsync, with and without compression, through a relay of its own.
  RsyncDaemon daemon(newRoot, work.path());
  CountingRelay relay(daemon.port());
  struct RsyncRun {
    const char* name;
    bool compress;
    Traffic traffic;
    std::uint64_t statsReceived = 0, statsSent = 0;
  };
  RsyncRun rsyncRuns[] = {{"rsync -a --no-whole-file", false, {}}, {"rsync -az --no-whole-file", true, {}}};
  for (RsyncRun& run : rsyncRuns) {
    const fs::path destination = work.path() / "rsync";
    fs::remove_all(destination);
    fs::copy(oldRoot, destination, fs::copy_options::recursive);
    relay.Reset();
    std::string stats;
    const auto start = Clock::now();
    if (!Run({"rsync", run.compress ? "-az" : "-a", "--no-whole-file", "--stats", daemon.Url(relay.port()),
              destination.string()},
             &stats))
      Die(std::string(run.name) + " failed");
    run.traffic.ms = MsSince(start);
    // The relay may still be passing the last bytes on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.traffic.down = relay.down();
    run.traffic.up = relay.up();
    run.statsReceived = RsyncStat(stats, "Total bytes received");
    run.statsSent = RsyncStat(stats, "Total bytes sent");
    if (!SameFiles(newRoot, destination, false)) Die(std::string(run.name) + " left a copy that differs from the new set");
  }

  std::printf("\nupdate of %.1f MB in 3 packages, %.1f MB (%.1f %%) changed in scattered runs, load average %s\n",
              static_cast<double>(setBytes) / 1e6, static_cast<double>(changed) / 1e6, percent, LoadAverage().c_str());
  std::printf("  %-27s %12s %12s %10s\n", "", "downloaded", "uploaded", "wall");
  std::printf("  %-27s %12llu %12llu %8.0f ms   (%.1f MB taken from installed copies)\n", "PackageClient",
              static_cast<unsigned long long>(ours.down), static_cast<unsigned long long>(ours.up), ours.ms,
              static_cast<double>(reused) / 1e6);
  for (const RsyncRun& run : rsyncRuns)
    std::printf("  %-27s %12llu %12llu %8.0f ms   (--stats: received %llu, sent %llu)\n", run.name,
                static_cast<unsigned long long>(run.traffic.down), static_cast<unsigned long long>(run.traffic.up),
                run.traffic.ms, static_cast<unsigned long long>(run.statsReceived),
                static_cast<unsigned long long>(run.statsSent));
  const auto ratio = [](std::uint64_t a, std::uint64_t b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; };
  std::printf("downloaded PackageClient / rsync -a:  %.2fx\n", ratio(ours.down, rsyncRuns[0].traffic.down));
  std::printf("downloaded PackageClient / rsync -az: %.2fx (goal <= 1.00x)\n", ratio(ours.down, rsyncRuns[1].traffic.down));
  std::printf("uploaded   PackageClient / rsync -a:  %.2fx, / rsync -az: %.2fx\n", ratio(ours.up, rsyncRuns[0].traffic.up),
              ratio(ours.up, rsyncRuns[1].traffic.up));
  return 0;
}
