// The package server's block encoder at each effort, side by side with
// zlib's deflate at levels 1 and 6, on the same corpus: speed on one core
// and size. The encoder's size counts the data blocks as they go on the wire
// (headers included); zlib's is its stream alone.
//
// The corpus: generated text, this repository's sources, /usr/bin/bash,
// generated mixed binary, and real files of the machine (libc, a font,
// gzipped charmaps).
//
// Run (Release): build/bin/bench_block_encoder [runs] [contender...]     (default 5 runs, all)
// Contenders named ("default", "zlib -1", ...) are the only ones timed, for
// a profile or a quicker comparison. It prints per file and effort the median MB/s of the runs and the size,
// then the totals over the corpus and the goals: the default effort at
// least 60 MB/s and within 5 % of the best effort's size.

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/codec_corpus.h"
#include "peers/packageserver/DataBlocks.h"

namespace {

using namespace codecbench;
using packageserver::EncoderEffort;

struct Result {
  double seconds = 0;  // median over the runs
  std::size_t size = 0;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// CPU seconds of this thread: the machine may be shared, and the speed
// asked for is that of one core.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Times `encode` (which returns its output size) `runs` times.
Result Measure(int runs, const std::function<std::size_t()>& encode) {
  std::vector<double> seconds;
  Result result;
  for (int run = 0; run < runs; ++run) {
    const double start = ThreadSeconds();
    result.size = encode();
    seconds.push_back(ThreadSeconds() - start);
  }
  result.seconds = Median(seconds);
  return result;
}

std::size_t Deflate(const Bytes& original, int level) {
  uLongf size = compressBound(original.size());
  Bytes deflated(size);
  if (compress2(deflated.data(), &size, original.data(), original.size(), level) != Z_OK) {
    std::fprintf(stderr, "compress2 failed\n");
    std::exit(1);
  }
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  std::vector<std::pair<std::string, Bytes>> corpus = {
      {"text", GeneratedText(1 << 20)},
      {"source", RepositorySources()},
      {"executable", ReadFile("/usr/bin/bash")},
      {"mixed", MixedBinary(1 << 20)},
  };
  for (auto& real : RealFiles()) corpus.push_back(std::move(real));

  struct Contender {
    std::string name;
    std::function<std::size_t(const Bytes&)> encode;
    double seconds = 0;  // over the corpus
    std::size_t size = 0;
  };
  std::vector<Contender> contenders;
  for (const EncoderEffort effort : packageserver::kEfforts) {
    contenders.push_back({std::string("encoder ") + packageserver::EffortName(effort), [effort](const Bytes& file) {
                            const auto blocks = packageserver::CompressFile(file, effort);
                            return packageserver::WireSize(blocks);
                          }});
  }
  contenders.push_back({"zlib -1", [](const Bytes& file) { return Deflate(file, 1); }});
  contenders.push_back({"zlib -6", [](const Bytes& file) { return Deflate(file, 6); }});
  if (!only.empty()) {
    std::erase_if(contenders, [&](const Contender& contender) {
      return std::none_of(only.begin(), only.end(), [&](const std::string& name) {
        return contender.name == name || contender.name == "encoder " + name;
      });
    });
    if (contenders.size() != only.size()) {
      std::fprintf(stderr, "name contenders among: encoder fast, default, best, zlib -1, zlib -6\n");
      return 2;
    }
  }

  // Every effort's blocks must give the file back before anything is timed.
  for (const auto& [name, file] : corpus) {
    for (const EncoderEffort effort : packageserver::kEfforts) {
      const std::string contender = std::string("encoder ") + packageserver::EffortName(effort);
      if (std::none_of(contenders.begin(), contenders.end(), [&](const Contender& c) { return c.name == contender; })) {
        continue;
      }
      const auto blocks = packageserver::CompressFile(file, effort);
      Bytes check(file.size());
      if (!ReceiveBlocks(blocks, check.data()) || check != file) {
        std::fprintf(stderr, "%s: the %s effort's blocks do not decode to the file\n", name.c_str(),
                     packageserver::EffortName(effort));
        return 1;
      }
    }
  }

  std::printf("%-14s %10s", "file", "bytes");
  for (const Contender& contender : contenders) std::printf(" | %-16s", contender.name.c_str());
  std::printf("\n%-14s %10s", "", "");
  for (std::size_t i = 0; i < contenders.size(); ++i) std::printf(" | %6s %9s", "MB/s", "size");
  std::printf("\n");
  std::size_t total = 0;
  for (const auto& [name, file] : corpus) {
    total += file.size();
    std::printf("%-14s %10zu", name.c_str(), file.size());
    for (Contender& contender : contenders) {
      const Result result = Measure(runs, [&] { return contender.encode(file); });
      contender.seconds += result.seconds;
      contender.size += result.size;
      std::printf(" | %6.1f %9zu", static_cast<double>(file.size()) / 1e6 / result.seconds, result.size);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  std::printf("%-14s %10zu", "all", total);
  for (const Contender& contender : contenders) {
    std::printf(" | %6.1f %9zu", static_cast<double>(total) / 1e6 / contender.seconds, contender.size);
  }
  std::printf("\n\nMB/s of CPU time on one core, medians of %d runs each\n", runs);
  if (contenders.size() < 5) {
    for (const Contender& contender : contenders) {
      std::printf("%s: %.2fx the first one's speed\n", contender.name.c_str(), contenders[0].seconds / contender.seconds);
    }
    return 0;
  }
  const Contender& fallback = contenders[1];
  const Contender& best = contenders[2];
  const double speed = static_cast<double>(total) / 1e6 / fallback.seconds;
  const double sizeRatio = static_cast<double>(fallback.size) / static_cast<double>(best.size);
  std::printf("default effort: %.1f MB/s (goal >= 60), size %.3fx the best effort's (goal <= 1.050x)\n", speed,
              sizeRatio);
  std::printf("default effort against zlib -1: %.2fx the speed, %.3fx the size; against zlib -6: %.2fx the speed, %.3fx the size\n",
              contenders[3].seconds / fallback.seconds, static_cast<double>(fallback.size) / static_cast<double>(contenders[3].size),
              contenders[4].seconds / fallback.seconds, static_cast<double>(fallback.size) / static_cast<double>(contenders[4].size));
  return 0;
}
