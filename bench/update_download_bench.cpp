// An update: the generated set of three packages (about 50 MB) is installed,
// then about 10 % of its bytes change in scattered runs of 64 to 2048 bytes.
// The installer's PackageClient fetches the new set from the real package
// server as deltas against what is installed; rsync
// (`rsync -a --no-whole-file`, with and without -z) updates a copy of the old
// set from a daemon serving the new one. Both talk through a relay that counts
// the bytes of each direction; rsync's own --stats are printed beside them.
// Each contender updates a fresh copy of the old set per run; runs rotate who
// goes first, and the median wall times are printed beside the bytes.
// Goals: the server sends at most 0.95x the bytes of rsync -z, in no more
// wall time.
//
//   bench_update_download [megabytes] [percent changed] [runs]   (default 50 MB, 10 %, 5 runs)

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
};

// One timed update: its wall time, and rsync's --stats.
struct Outcome {
  double ms = 0;
  std::string stats;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const std::uint64_t megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const double percent = argc > 2 ? std::atof(argv[2]) : 10.0;
  const int runs = CountArgument(argc, argv, 3, 5);
  WorkDir work("bench_update_download");
  const fs::path oldRoot = work.path() / "old";
  const fs::path newRoot = work.path() / "new";
  std::printf("generating %llu MB in three packages and changing %.0f %% of it...\n",
              static_cast<unsigned long long>(megabytes), percent);
  MakeSet(work.path() / "source", megabytes);
  Publish(work.path() / "source", oldRoot);
  const std::uint64_t changed = ChangeSet(work.path() / "source", percent / 100.0);
  Publish(work.path() / "source", newRoot);
  const std::uint64_t setBytes = PackageBytes(newRoot);

  install::InitNetworking();
  // Every contender goes through a relay of its own that counts the bytes.
  PackageServerProcess server(newRoot);
  CountingRelay serverRelay(server.port());
  RsyncDaemon daemon(newRoot, work.path());
  CountingRelay rsyncRelay(daemon.port());

  struct Contender {
    const char* name;
    std::function<Outcome()> update;      // one update of a fresh copy of the old set
    CountingRelay* relay;
    std::vector<double> ms;
    Traffic traffic;                      // of the last run
    std::string stats;
  };
  std::int64_t reused = 0;
  const auto packageClient = [&]() -> Outcome {
    const fs::path install = work.path() / "install";
    InstallCopy(oldRoot, install);
    install::ServerList servers{};
    servers[0] = {0x7F000001, static_cast<std::uint32_t>(serverRelay.port() - install::kPackageServerPortOffset)};
    std::vector<install::Package> packages(std::size(kPackages));
    for (std::size_t i = 0; i < packages.size(); ++i) packages[i].SetName(kPackages[i]);
    const install::InstallRoot root = *install::InstallRoot::FromPath(fs::absolute(install));
    serverRelay.Reset();
    const auto start = Clock::now();
    const install::HeadlessDownloadResult result = install::RunHeadlessDownload(servers, packages, root);
    const double ms = MsSince(start);
    if (!result.installed) {
      for (const std::string& report : result.reports) std::fprintf(stderr, "  %s\n", report.c_str());
      Die("the package client failed");
    }
    if (!SameFiles(newRoot, install, true)) Die("the package client's update differs from the new set");
    reused = result.reusedBytes;
    return {ms, {}};
  };
  const auto rsync = [&](bool compress) {
    return [&, compress]() -> Outcome {
      const fs::path destination = work.path() / "rsync";
      fs::remove_all(destination);
      fs::copy(oldRoot, destination, fs::copy_options::recursive);
      rsyncRelay.Reset();
      std::string stats;
      const auto start = Clock::now();
      if (!Run({"rsync", compress ? "-az" : "-a", "--no-whole-file", "--stats", daemon.Url(rsyncRelay.port()),
                destination.string()},
               &stats))
        Die("rsync failed");
      const double ms = MsSince(start);
      if (!SameFiles(newRoot, destination, false)) Die("rsync left a copy that differs from the new set");
      return {ms, stats};
    };
  };
  Contender contenders[] = {{"PackageClient", packageClient, &serverRelay, {}, {}, {}},
                            {"rsync -a --no-whole-file", rsync(false), &rsyncRelay, {}, {}, {}},
                            {"rsync -az --no-whole-file", rsync(true), &rsyncRelay, {}, {}, {}}};
  for (int run = 0; run < runs; ++run) {
    // Rotate who goes first so that no one always meets a warmer cache.
    for (std::size_t k = 0; k < std::size(contenders); ++k) {
      Contender& contender = contenders[(k + static_cast<std::size_t>(run)) % std::size(contenders)];
      const Outcome outcome = contender.update();
      contender.ms.push_back(outcome.ms);
      contender.stats = outcome.stats;
      // The relay may still be passing the last bytes on.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      contender.traffic.down = contender.relay->down();
      contender.traffic.up = contender.relay->up();
    }
    std::printf("run %d:", run + 1);
    for (const Contender& contender : contenders) std::printf("  %s %.0f ms", contender.name, contender.ms.back());
    std::printf("\n");
  }
  install::ShutdownNetworking();

  std::printf("\nupdate of %.1f MB in 3 packages, %.1f MB (%.1f %%) changed in scattered runs, %d runs, load average %s\n",
              static_cast<double>(setBytes) / 1e6, static_cast<double>(changed) / 1e6, percent, runs, LoadAverage().c_str());
  std::printf("  %-27s %12s %12s %12s\n", "", "downloaded", "uploaded", "median wall");
  for (const Contender& contender : contenders) {
    std::printf("  %-27s %12llu %12llu %9.0f ms", contender.name, static_cast<unsigned long long>(contender.traffic.down),
                static_cast<unsigned long long>(contender.traffic.up), Median(contender.ms));
    if (contender.stats.empty()) {
      std::printf("   (%.1f MB taken from installed copies)\n", static_cast<double>(reused) / 1e6);
    } else {
      std::printf("   (--stats: received %llu, sent %llu)\n",
                  static_cast<unsigned long long>(RsyncStat(contender.stats, "Total bytes received")),
                  static_cast<unsigned long long>(RsyncStat(contender.stats, "Total bytes sent")));
    }
  }
  const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  const Traffic& ours = contenders[0].traffic;
  std::printf("downloaded PackageClient / rsync -a:  %.2fx\n",
              ratio(static_cast<double>(ours.down), static_cast<double>(contenders[1].traffic.down)));
  std::printf("downloaded PackageClient / rsync -az: %.2fx (goal <= 0.95x)\n",
              ratio(static_cast<double>(ours.down), static_cast<double>(contenders[2].traffic.down)));
  std::printf("uploaded   PackageClient / rsync -a:  %.2fx, / rsync -az: %.2fx\n",
              ratio(static_cast<double>(ours.up), static_cast<double>(contenders[1].traffic.up)),
              ratio(static_cast<double>(ours.up), static_cast<double>(contenders[2].traffic.up)));
  std::printf("wall time  PackageClient / rsync -a:  %.2fx\n", ratio(Median(contenders[0].ms), Median(contenders[1].ms)));
  std::printf("wall time  PackageClient / rsync -az: %.2fx (goal <= 1.00x)\n",
              ratio(Median(contenders[0].ms), Median(contenders[2].ms)));
  return 0;
}
