// Compares our MD4 work with OpenSSL's MD4 in one run:
//   Md4Core       one large buffer in memory
//   ChecksumList  the weak sum and MD4 of every 512-byte block of a file
//   FileDigest    the MD4 of a whole file
// Both sides of a pair read files the same way (64 KiB reads through
// FileHandle) and do the same work besides MD4. After the runs the ratio
// OpenSSL time / our time is printed per pair: 1.0 or more means ours is at
// least as fast.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

// OpenSSL 3 marks its low-level MD4 interface deprecated; it is the
// reference here, so only these declarations are silenced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md4.h>

namespace {

void OpenSslMd4(const std::uint8_t* data, std::size_t size, std::uint8_t* digest) {
  MD4(data, size, digest);
}

struct OpenSslMd4Stream {
  OpenSslMd4Stream() { MD4_Init(&context); }
  void Update(const std::uint8_t* data, std::size_t size) { MD4_Update(&context, data, size); }
  void Finish(std::uint8_t* digest) { MD4_Final(digest, &context); }
  MD4_CTX context;
};

}  // namespace
#pragma GCC diagnostic pop

#include "install/packages/Checksum.h"
#include "install/packages/ChecksumList.h"
#include "install/packages/FileDigest.h"
#include "install/packages/FileHandle.h"
#include "install/packages/Md4.h"

namespace {

using namespace install;

constexpr std::size_t kDataBytes = 32 * 1024 * 1024;
constexpr std::size_t kReadBytes = 64 * 1024;

std::vector<std::uint8_t> MakeData() {
  std::vector<std::uint8_t> data(kDataBytes);
  std::uint32_t x = 12345;
  for (auto& byte : data) {
    x = x * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(x >> 16);
  }
  return data;
}

const std::vector<std::uint8_t>& Data() {
  static const std::vector<std::uint8_t> data = MakeData();
  return data;
}

// The data as a file in the temporary folder, removed at exit.
const std::filesystem::path& DataFile() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() /
             ("bench_md4_" + std::to_string(::getpid()));
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(Data().data()),
               static_cast<std::streamsize>(Data().size()));
    std::atexit([] { std::filesystem::remove(DataFile()); });
    return p;
  }();
  return path;
}

void Md4CoreOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Md4Of(Data()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void Md4CoreOpenSsl(benchmark::State& state) {
  std::uint8_t digest[16];
  for (auto _ : state) {
    OpenSslMd4(Data().data(), Data().size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void ChecksumListOurs(benchmark::State& state) {
  for (auto _ : state) {
    auto list = BuildChecksumList(DataFile());
    if (!list) state.SkipWithError("no list");
    benchmark::DoNotOptimize(list);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

// One block's pair as the reference keeps it.
struct ReferencePair {
  std::uint32_t weak;
  std::uint8_t strong[16];
};

std::vector<ReferencePair> OpenSslChecksums(const std::filesystem::path& path) {
  std::vector<ReferencePair> pairs;
  auto file = OpenFile(path, FileMode::Read);
  if (!file) return pairs;
  const std::int64_t size = file->Size();
  const std::size_t blocks = std::max<std::size_t>(1, (static_cast<std::size_t>(size) + 511) / 512);
  pairs.reserve(blocks);
  std::vector<std::uint8_t> chunk(kReadBytes);
  while (pairs.size() < blocks) {
    const std::size_t want = std::min(chunk.size(), (blocks - pairs.size()) * 512);
    const std::int64_t got = file->Read(chunk.data(), want);
    const std::size_t valid = got > 0 ? static_cast<std::size_t>(got) : 0;
    std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(valid),
              chunk.begin() + static_cast<std::ptrdiff_t>(want), 0);
    for (std::size_t at = 0; at < want; at += 512) {
      ReferencePair pair;
      pair.weak = WeakChecksum({chunk.data() + at, 512}).value();
      OpenSslMd4(chunk.data() + at, 512, pair.strong);
      pairs.push_back(pair);
    }
  }
  return pairs;
}

void ChecksumListOpenSsl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OpenSslChecksums(DataFile()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

void FileDigestOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FileDigest(DataFile()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

std::optional<Md4Digest> OpenSslFileDigest(const std::filesystem::path& path) {
  auto file = OpenFile(path, FileMode::Read);
  if (!file) return std::nullopt;
  std::vector<std::uint8_t> buffer(kReadBytes);
  OpenSslMd4Stream md4;
  for (std::int64_t got; (got = file->Read(buffer.data(), buffer.size())) > 0;) {
    md4.Update(buffer.data(), static_cast<std::size_t>(got));
  }
  Md4Digest digest;
  md4.Finish(digest.data());
  return digest;
}

void FileDigestOpenSsl(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OpenSslFileDigest(DataFile()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataBytes));
}

// Both sides must compute the same values, or the timings mean nothing.
bool SameResults() {
  Md4Digest reference;
  OpenSslMd4(Data().data(), Data().size(), reference.data());
  if (Md4Of(Data()) != reference) return false;
  if (FileDigest(DataFile()) != OpenSslFileDigest(DataFile())) return false;
  const auto list = BuildChecksumList(DataFile());
  const auto pairs = OpenSslChecksums(DataFile());
  if (!list || list->Count() != pairs.size()) return false;
  auto pair = pairs.begin();
  for (const ChecksumPair& ours : *list) {
    const Md4Digest strong = ours.strong.digest();
    if (ours.weak.value() != pair->weak || !std::equal(strong.begin(), strong.end(), pair->strong)) {
      return false;
    }
    ++pair;
  }
  return true;
}

// Prints the usual table, then OpenSSL time / our time for every pair,
// taken from the medians when the runs are repeated. CPU time, not
// wall time: the machine is shared, and CPU time is what others disturb least.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!run.error_occurred && (single || median)) {
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nratio = OpenSSL time / our time (goal >= 1.0)\n");
    for (const char* name : {"Md4Core", "ChecksumList", "FileDigest"}) {
      const auto ours = times_.find(std::string(name) + "/ours");
      const auto openssl = times_.find(std::string(name) + "/openssl");
      if (ours == times_.end() || openssl == times_.end()) continue;
      std::printf("%-14s %.3f\n", name, openssl->second / ours->second);
    }
  }

 private:
  std::map<std::string, double> times_;  // function name -> CPU time per iteration
};

}  // namespace

int main(int argc, char** argv) {
  if (!SameResults()) {
    std::fprintf(stderr, "our results differ from OpenSSL's\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Md4Core/ours", Md4CoreOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Md4Core/openssl", Md4CoreOpenSsl)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ChecksumList/ours", ChecksumListOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ChecksumList/openssl", ChecksumListOpenSsl)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FileDigest/ours", FileDigestOurs)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FileDigest/openssl", FileDigestOpenSsl)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
