/*
 * Builds the byte buffers that the codec benchmarks compress, and replays encoded blocks to check
 * or time decoding. The generators draw from fixed-seed mt19937 engines through plain remainders,
 * so a given size yields the same bytes on each run. Inputs gathered from folders are sorted by
 * path before joining, because directory iteration has no set order; their contents still follow
 * the checkout and the machine. MixedBinary cuts its strings out of GeneratedText, and RealFiles
 * loads through ReadFile, which throws when a file cannot be opened. ReceiveBlocks needs the
 * blocks in the order the encoder produced them.
 */
#pragma once

// The corpus the codec benchmarks share: generated text and binary with
// fixed seeds, this repository's sources, and real files of the machine.

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/net/BlockDecoder.h"
#include "peers/packageserver/DataBlocks.h"

namespace codecbench {

using Bytes = std::vector<std::uint8_t>;

inline Bytes GeneratedText(std::size_t size) {
  static const char* const kWords[] = {
      "the",    "of",      "and",     "to",      "a",        "in",     "is",      "that",   "for",
      "it",     "as",      "was",     "with",    "be",       "by",     "on",      "not",    "he",
      "this",   "are",     "or",      "his",     "from",     "at",     "which",   "but",    "have",
      "casino", "player",  "credits", "package", "download", "server", "install", "window", "round",
      "higher", "lower",   "bonus",   "double",  "deal",     "hold",   "cards",   "table",  "pays",
      "evening", "morning", "river",  "harbour", "lantern",  "quiet",  "distant", "golden", "storm"};
  std::mt19937 random(2024);
  std::string text;
  bool sentenceStart = true;
  // Taking the smaller of two draws over the 54 words gives index 0 in 107 of 2916 cases and the
  // last index in just one. The order in which the two draws are evaluated does not matter, since
  // the minimum is the same.
  while (text.size() < size) {
    // Low indexes come up more often, as common words do.
    const std::size_t pick = std::min(random() % std::size(kWords), random() % std::size(kWords));
    std::string word = kWords[pick];
    // Works on a copy, so the table keeps its lower-case words; the arithmetic relies on each word
    // starting with a lower-case letter.
    if (sentenceStart) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    // Two of the 17 values end a sentence, so sentences average 8.5 words.
    const unsigned end = random() % 17;
    sentenceStart = end < 2;
    text += end == 0 ? ".\n" : end == 1 ? ". " : end == 2 ? ", " : " ";
  }
  // The last word may run past the requested size, so the text is cut to exactly that many bytes.
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

inline Bytes RepositorySources() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = CORALBAY_SOURCE_DIR;
  for (const char* folder : {"install", "velora", "peers", "bench", "fuzz", "cmake"}) {
    // The recursive iterator would throw on a folder that does not exist.
    if (!std::filesystem::exists(root / folder)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const auto extension = entry.path().extension();
      if (entry.is_regular_file() &&
          (extension == ".cpp" || extension == ".h" || extension == ".cmake" || entry.path().filename() == "CMakeLists.txt")) {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  Bytes all;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    all.insert(all.end(), std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

inline Bytes ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes MixedBinary(std::size_t size) {
  std::mt19937 random(77);
  const Bytes text = GeneratedText(64 * 1024);
  Bytes bytes;
  while (bytes.size() < size) {
    switch (random() % 4) {
      case 0:  // fixed-size records with counters and flags
        for (std::uint32_t i = 0, n = 200 + random() % 800; i < n; ++i) {
          // Each record is 16 bytes, so the id rises by one per record even when the chunk starts
          // unaligned: at 100 bytes it is 6, at 116 it is 7.
          const std::uint32_t id = static_cast<std::uint32_t>(bytes.size()) / 16;
          for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(id >> shift));
          for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(random() % 3));
          bytes.insert(bytes.end(), {0, 0, 0x80, 0x3F});
          for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(random()));
        }
        break;
      case 1: {  // embedded strings
        // The highest start is 61439 and the longest string 4095 bytes, so the end stays at or
        // below 65534, inside the 65536 bytes of text.
        const std::size_t from = random() % (text.size() - 4096);
        bytes.insert(bytes.end(), text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + 512 + random() % 3584));
        break;
      }
      case 2:  // padding
        bytes.insert(bytes.end(), 256 + random() % 8192, 0);
        break;
      default:  // compressed or encrypted parts
        for (std::uint32_t i = 0, n = 256 + random() % 4096; i < n; ++i) bytes.push_back(static_cast<std::uint8_t>(random()));
        break;
    }
  }
  // The loop stops only at or beyond the size, so this only trims the last chunk.
  bytes.resize(size);
  return bytes;
}

// Real files of the machine, as a package would ship them: a shared
// library, a font, and a run of already gzipped files (every charmap joined
// up to about 1 MiB). A file the machine lacks is left out.
inline std::vector<std::pair<std::string, Bytes>> RealFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  const auto add = [&files](const char* name, const char* path) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) files.emplace_back(name, ReadFile(path));
  };
  add("libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6");
  add("DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  std::vector<std::filesystem::path> gzipped;
  std::error_code error;
  // With the error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/i18n/charmaps", error)) {
    if (entry.path().extension() == ".gz") gzipped.push_back(entry.path());
  }
  std::sort(gzipped.begin(), gzipped.end());
  Bytes joined;
  for (const auto& path : gzipped) {
    // Tested before each file is added, so the joined data can pass 1 MiB by part of the last
    // file.
    if (joined.size() >= (1u << 20)) break;
    const Bytes one = ReadFile(path.c_str());
    joined.insert(joined.end(), one.begin(), one.end());
  }
  if (!joined.empty()) files.emplace_back("charmaps.gz", std::move(joined));
  return files;
}

// Decodes the data blocks of a file into out as the installer does: split
// halves joined aside, compressed pieces through one decoder, raw payloads
// copied. False when a piece fails.
inline bool ReceiveBlocks(const std::vector<packageserver::DataBlock>& blocks, std::uint8_t* out) {
  using packageserver::BlockKind;
  install::BlockDecoder decoder;
  std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer;
  // Room for two full payloads, the first half and the rest of a split piece.
  std::array<std::uint8_t, 2 * packageserver::kMaxDataPayload> joined;
  std::size_t pending = 0;
  for (const packageserver::DataBlock& block : blocks) {
    const std::size_t size = block.payload.size();
    if (block.kind == BlockKind::SplitFirst) {
      std::copy_n(block.payload.data(), size, joined.data());
      pending = size;
    } else if (block.kind == BlockKind::Compressed) {
      std::span<const std::uint8_t> piece = block.payload;
      if (pending > 0) {
        std::copy_n(block.payload.data(), size, joined.data() + pending);
        piece = std::span(joined.data(), pending + size);
        pending = 0;
      }
      const auto n = decoder.DecodePiece(piece, buffer);
      if (!n) return false;
      // The buffer is reused for the next piece, so its bytes are copied out now and out moves
      // past them.
      out = std::copy_n(buffer.data(), *n, out);
    } else {
      out = std::copy_n(block.payload.data(), size, out);
    }
  }
  return true;
}

}  // namespace codecbench
