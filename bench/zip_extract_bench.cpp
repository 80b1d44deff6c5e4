// Unpacks a CD-sized set of zip archives (15 archives, about 50 MB of mixed
// files, made by Info-ZIP's zip) with ExtractArchive and with Info-ZIP's
// `unzip -o -q`, alternating the two, and reports the median wall times and
// CPU times and their ratios. ExtractArchive inflates an archive's members
// on one thread per core; unzip uses one. Goals: at most 0.3 of unzip's
// wall time and no more CPU time than unzip.
//
//   bench_zip_extract [runs] [FOLDER...]      (default 7 runs of each)
//
// With folders, the set is made of real files instead: one archive per
// folder (for example /usr/share/fonts or a folder of shared libraries),
// already-compressed files stored as packers leave them.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/generated_content.h"
#include "install/packages/ExtractArchive.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace benchdata;

constexpr int kArchives = 15;


bool Run(const std::vector<std::string>& arguments, const fs::path& folder = {}) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const fs::path previous = fs::current_path();
  if (!folder.empty()) fs::current_path(folder);
  pid_t child = 0;
  const bool spawned = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0;
  if (!folder.empty()) fs::current_path(previous);
  int status = 0;
  return spawned && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Makes the archives in work/cd and returns their paths.
std::vector<fs::path> MakeArchives(const fs::path& work) {
  std::vector<fs::path> archives;
  Random random{20240601};
  for (int i = 0; i < kArchives; ++i) {
    // Each package unpacks into a folder of its own, as the real ones do.
    const std::string name = "package" + std::to_string(i);
    const fs::path source = work / "source" / name;
    for (int f = 0; f < 10; ++f)
      WriteFile(source / "text" / ("page" + std::to_string(f) + ".txt"), Text(100'000 + random.Next() % 100'000, random));
    for (int f = 0; f < 3; ++f)
      WriteFile(source / "art" / ("picture" + std::to_string(f) + ".png"), Noise(200'000 + random.Next() % 200'000, random));
    for (int f = 0; f < 2; ++f)
      WriteFile(source / "bin" / ("module" + std::to_string(f) + ".dll"), Binary(300'000 + random.Next() % 200'000, random));
    for (int f = 0; f < 40; ++f)
      WriteFile(source / "data/small" / ("entry" + std::to_string(f) + ".cfg"), Text(500 + random.Next() % 4000, random));

    const fs::path archive = work / "cd" / (name + ".zip");
    fs::create_directories(archive.parent_path());
    // Pictures are stored, as packers leave already-compressed files alone.
    if (!Run({"zip", "-q", "-r", "-n", ".png", archive.string(), name}, source.parent_path())) {
      std::fprintf(stderr, "zip failed for %s\n", archive.c_str());
      std::exit(1);
    }
    fs::remove_all(source);
    archives.push_back(archive);
  }
  return archives;
}

// Makes one archive of each folder in work/cd and returns their paths.
std::vector<fs::path> ArchiveFolders(const fs::path& work, const std::vector<fs::path>& folders) {
  std::vector<fs::path> archives;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const fs::path folder = fs::absolute(folders[i]).lexically_normal();
    const fs::path archive = work / "cd" / ("real" + std::to_string(i) + ".zip");
    fs::create_directories(archive.parent_path());
    if (!Run({"zip", "-q", "-r", "-n", ".png:.gz:.zip:.jpg:.xz:.bz2", archive.string(), folder.filename().string()},
             folder.parent_path())) {
      std::fprintf(stderr, "zip failed for %s\n", folder.c_str());
      std::exit(1);
    }
    archives.push_back(archive);
  }
  return archives;
}

std::uintmax_t TreeBytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) total += entry.file_size();
  return total;
}

// User plus system CPU time so far of this process or of its waited-for
// children, in milliseconds.
double CpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const fs::path work = fs::temp_directory_path() / ("bench_zip_extract." + std::to_string(::getpid()));
  fs::create_directories(work);

  std::vector<fs::path> folders;
  for (int i = 2; i < argc; ++i) folders.emplace_back(argv[i]);
  std::printf("generating %zu archives with Info-ZIP zip...\n", folders.empty() ? std::size_t{kArchives} : folders.size());
  const std::vector<fs::path> archives = folders.empty() ? MakeArchives(work) : ArchiveFolders(work, folders);
  std::uintmax_t archiveBytes = 0;
  for (const fs::path& archive : archives) archiveBytes += fs::file_size(archive);

  const fs::path ours = work / "out-extract";
  const fs::path theirs = work / "out-unzip";
  const auto extractAll = [&] {
    for (const fs::path& archive : archives)
      if (!install::ExtractArchive(archive, *install::InstallRoot::FromPath(ours))) return false;
    return true;
  };
  const auto unzipAll = [&] {
    for (const fs::path& archive : archives)
      if (!Run({"unzip", "-o", "-q", archive.string(), "-d", theirs.string()})) return false;
    return true;
  };
  // Wall time of one pass into a fresh output folder.
  // CPU time is reported beside it: it shows the work itself when other
  // programs share the machine.
  std::vector<double> extractCpuMs, unzipCpuMs;
  const auto timed = [&](const fs::path& output, const auto& pass) {
    fs::remove_all(output);
    const double selfBefore = CpuMs(RUSAGE_SELF), childrenBefore = CpuMs(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    if (!pass()) {
      std::fprintf(stderr, "extraction into %s failed\n", output.c_str());
      std::exit(1);
    }
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (output == ours)
      extractCpuMs.push_back(CpuMs(RUSAGE_SELF) - selfBefore);
    else
      unzipCpuMs.push_back(CpuMs(RUSAGE_CHILDREN) - childrenBefore);
    return wall;
  };

  // Let the generated files reach the disk, and warm both tools up once,
  // so that no timed run pays for what came before it.
  ::sync();
  timed(ours, extractAll);
  timed(theirs, unzipAll);
  ::sync();
  extractCpuMs.clear();
  unzipCpuMs.clear();

  std::vector<double> extractMs, unzipMs;
  for (int run = 0; run < runs; ++run) {
    // Alternate which goes first so neither always meets a warmer cache.
    if (run % 2 == 0) {
      extractMs.push_back(timed(ours, extractAll));
      unzipMs.push_back(timed(theirs, unzipAll));
    } else {
      unzipMs.push_back(timed(theirs, unzipAll));
      extractMs.push_back(timed(ours, extractAll));
    }
    std::printf("run %d: ExtractArchive %.1f ms, unzip %.1f ms\n", run + 1, extractMs.back(), unzipMs.back());
  }

  const std::uintmax_t unpacked = TreeBytes(ours);
  if (unpacked != TreeBytes(theirs)) {
    std::fprintf(stderr, "the two tools unpacked different amounts\n");
    return 1;
  }
  const double ratio = Median(extractMs) / Median(unzipMs);
  std::printf("\n%zu archives, %.1f MB packed, %.1f MB unpacked, %d runs each\n", archives.size(),
              archiveBytes / 1e6, unpacked / 1e6, runs);
  std::printf("median wall time: ExtractArchive %.1f ms, unzip -o -q %.1f ms\n", Median(extractMs),
              Median(unzipMs));
  std::printf("median CPU time:  ExtractArchive %.1f ms, unzip -o -q %.1f ms\n", Median(extractCpuMs),
              Median(unzipCpuMs));
  std::printf("ratio of wall times ExtractArchive / unzip: %.2fx (goal <= 0.30x)\n", ratio);
  std::printf("ratio of CPU times ExtractArchive / unzip:  %.2fx (goal <= 1.00x)\n",
              Median(extractCpuMs) / Median(unzipCpuMs));
  fs::remove_all(work);
  return 0;
}
