// The installer's block decoder side by side with zlib's inflate, on the same
// corpus, each reading what its own encoder wrote (zlib at level 6), and the
// size on the wire of the package server's data blocks against zlib level 6.
//
// The corpus, built at start-up:
//   text        1 MiB of generated English-like prose (fixed seed)
//   source      this repository's own C++ and CMake sources, concatenated
//   executable  /usr/bin/bash as installed
//   mixed       1 MiB of generated binary: records, text, zero runs, noise
//   and the real files of codec_corpus.h: a shared library, a font and
//   gzipped charmaps, as a package ships them
//
// Run (Release): build-release/bin/bench_block_decoder
// It prints Google Benchmark's table, then the throughput ratio and the sizes.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/codec_corpus.h"
#include "install/net/BlockDecoder.h"
#include "peers/packageserver/DataBlocks.h"

namespace {

using namespace codecbench;
using packageserver::BlockKind;
using packageserver::DataBlock;

struct CorpusFile {
  std::string name;
  Bytes original;
  std::vector<DataBlock> blocks;  // BlockEncoder's data blocks
  Bytes deflated;                 // zlib level 6
};

bool Inflate(const Bytes& deflated, Bytes& out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(deflated.data());
  stream.avail_in = static_cast<uInt>(deflated.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  return result == Z_STREAM_END && stream.avail_out == 0;
}

Bytes Deflate(const Bytes& original) {
  uLongf size = compressBound(original.size());
  Bytes deflated(size);
  if (compress2(deflated.data(), &size, original.data(), original.size(), 6) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  deflated.resize(size);
  return deflated;
}

std::vector<CorpusFile> BuildCorpus() {
  std::vector<CorpusFile> corpus;
  corpus.push_back({"text", GeneratedText(1 << 20), {}, {}});
  corpus.push_back({"source", RepositorySources(), {}, {}});
  corpus.push_back({"executable", ReadFile("/usr/bin/bash"), {}, {}});
  corpus.push_back({"mixed", MixedBinary(1 << 20), {}, {}});
  for (auto& [name, bytes] : RealFiles()) corpus.push_back({name, std::move(bytes), {}, {}});
  for (CorpusFile& file : corpus) {
    file.blocks = packageserver::CompressFile(file.original);
    file.deflated = Deflate(file.original);
    Bytes check(file.original.size());
    if (!ReceiveBlocks(file.blocks, check.data()) || check != file.original) {
      throw std::runtime_error(file.name + ": the block decoder does not give the file back");
    }
    if (!Inflate(file.deflated, check) || check != file.original) {
      throw std::runtime_error(file.name + ": inflate does not give the file back");
    }
  }
  return corpus;
}

// Collects each run's throughput for the ratio table, and prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) throughput[run.benchmark_name()] = found->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> throughput;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::vector<CorpusFile> corpus = BuildCorpus();

  for (const CorpusFile& file : corpus) {
    benchmark::RegisterBenchmark(("BlockDecoder/" + file.name).c_str(), [&file](benchmark::State& state) {
      Bytes out(file.original.size());
      for (auto _ : state) {
        if (!ReceiveBlocks(file.blocks, out.data())) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.original.size()));
    });
    benchmark::RegisterBenchmark(("ZlibInflate/" + file.name).c_str(), [&file](benchmark::State& state) {
      Bytes out(file.original.size());
      for (auto _ : state) {
        if (!Inflate(file.deflated, out)) state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
      }
      state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.original.size()));
    });
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nDecoder throughput against inflate (goal >= 1.0x):\n");
  std::printf("%-12s %12s %12s %8s\n", "file", "decoder MB/s", "inflate MB/s", "ratio");
  for (const CorpusFile& file : corpus) {
    const auto ours = reporter.throughput.find("BlockDecoder/" + file.name);
    const auto theirs = reporter.throughput.find("ZlibInflate/" + file.name);
    if (ours == reporter.throughput.end() || theirs == reporter.throughput.end()) continue;
    std::printf("%-12s %12.1f %12.1f %7.2fx\n", file.name.c_str(), ours->second / 1e6, theirs->second / 1e6,
                ours->second / theirs->second);
  }

  std::printf("\nCompressed size, data-block headers counted, against zlib level 6 (reported):\n");
  std::printf("%-12s %10s %12s %10s %8s %11s\n", "file", "original", "data blocks", "zlib -6", "ratio",
              "raw blocks");
  for (const CorpusFile& file : corpus) {
    const std::size_t wire = packageserver::WireSize(file.blocks);
    const auto raw = std::count_if(file.blocks.begin(), file.blocks.end(),
                                   [](const DataBlock& block) { return block.kind == BlockKind::Raw; });
    std::printf("%-12s %10zu %12zu %10zu %7.2fx %5td/%-5zu\n", file.name.c_str(), file.original.size(), wire,
                file.deflated.size(), static_cast<double>(wire) / static_cast<double>(file.deflated.size()), raw,
                file.blocks.size());
  }
  benchmark::Shutdown();
  return 0;
}
