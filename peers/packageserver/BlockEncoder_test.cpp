#include "peers/packageserver/BlockEncoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "install/net/BlockDecoder.h"
#include "peers/packageserver/DataBlocks.h"

namespace packageserver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Test files, generated from fixed seeds.
Bytes Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {
      "the",  "casino", "client", "package", "server", "download", "block",  "of",     "and",
      "file", "history", "install", "a",     "to",     "credits", "window", "player", "cards",
      "is",   "with",   "bonus",  "round",   "higher", "lower",   "pays",   "jacks",  "in"};
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) {
    text += kWords[random() % std::size(kWords)];
    text += random() % 11 == 0 ? ".\n" : " ";
  }
  return Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
}

Bytes Source(std::size_t size) {
  std::string code;
  for (int line = 0; code.size() < size; ++line) {
    code += "  if (count_" + std::to_string(line % 37) + " > " + std::to_string(line * 7 % 101) +
            ") return Decode(input, output + " + std::to_string(line) + ");\n";
  }
  return Bytes(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(size));
}

// Records of counters, small fields and a little noise, like a data file.
Bytes Records(std::size_t size) {
  std::mt19937 random(7);
  Bytes bytes;
  for (std::uint32_t record = 0; bytes.size() < size; ++record) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(record >> shift));
    bytes.push_back(static_cast<std::uint8_t>(random() % 4));
    bytes.push_back(0);
    bytes.push_back(static_cast<std::uint8_t>(random()));
    bytes.push_back(0xFF);
  }
  bytes.resize(size);
  return bytes;
}

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What the installer does with the blocks of one file: split halves joined,
// compressed pieces decoded by one decoder, raw payloads taken as they are.
std::optional<Bytes> Receive(const std::vector<DataBlock>& blocks) {
  install::BlockDecoder decoder;
  std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer{};
  Bytes file;
  Bytes firstHalf;
  for (const DataBlock& block : blocks) {
    if (block.payload.size() > kMaxDataPayload) return std::nullopt;
    switch (block.kind) {
      case BlockKind::SplitFirst:
        firstHalf = block.payload;
        break;
      case BlockKind::Compressed: {
        Bytes piece = firstHalf;
        piece.insert(piece.end(), block.payload.begin(), block.payload.end());
        firstHalf.clear();
        const auto n = decoder.DecodePiece(piece, buffer);
        if (!n) return std::nullopt;
        file.insert(file.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
        break;
      }
      case BlockKind::Raw:
        if (!firstHalf.empty()) return std::nullopt;  // a split piece left unfinished
        file.insert(file.end(), block.payload.begin(), block.payload.end());
        break;
    }
  }
  if (!firstHalf.empty()) return std::nullopt;
  return file;
}

struct Case {
  std::string name;
  Bytes file;
  double maxWireRatio;  // wire bytes over file bytes, at most
  bool rawExpected;     // some pieces do not pay and go raw
};

TEST(BlockEncoderTest, EveryFileComesBackByteForByte) {
  const Bytes text = Text(50000, 1);
  const std::vector<Case> cases = {
      {"one byte", {42}, 8.0, true},
      {"a few bytes", {1, 2, 3, 1, 2, 3, 1, 2, 3}, 2.0, false},
      {"text over several ring turns", Text(300000, 2), 0.3, false},
      {"source code", Source(150000), 0.15, false},
      {"records", Records(120000), 0.6, false},
      {"long runs of zeros", Bytes(200000, 0), 0.02, false},
      {"incompressible bytes", Noise(100000, 3), 1.03, true},
      // A repeat 50 000 bytes back crosses the ring's end in both the source
      // and the history it is appended to.
      {"a far repeat across the ring's end", Join({text, text, text}), 0.15, false},
      // Raw pieces in between must not enter the history both sides keep.
      {"a mixture",
       Join({Text(20000, 4), Noise(5000, 5), Bytes(30000, 0), Source(20000), Noise(3000, 6), Text(20000, 4),
             Records(20000), Bytes(1, 9), Text(70000, 8)}),
       0.35, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<DataBlock> blocks = CompressFile(c.file);
    EXPECT_EQ(Receive(blocks), c.file);
    EXPECT_LE(static_cast<double>(WireSize(blocks)), c.maxWireRatio * static_cast<double>(c.file.size()));
    const bool anyRaw = std::any_of(blocks.begin(), blocks.end(),
                                    [](const DataBlock& block) { return block.kind == BlockKind::Raw; });
    EXPECT_EQ(anyRaw, c.rawExpected);
  }
}

// Every effort writes the one format: the fuzz corpora (every target's,
// short and odd inputs of every kind) and a larger mixture come back byte
// for byte, and more effort never gives a larger result on real data.
TEST(BlockEncoderTest, EveryEffortDecodesToTheInput) {
  std::vector<std::pair<std::string, Bytes>> files;
  std::size_t corpusFiles = 0;
  for (const auto& folder : std::filesystem::directory_iterator(CORALBAY_FUZZ_CORPUS)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      Bytes bytes(std::istreambuf_iterator<char>(in), {});
      if (!bytes.empty()) files.emplace_back(entry.path().string(), std::move(bytes));
      ++corpusFiles;
    }
  }
  ASSERT_GT(corpusFiles, 100u);
  const Bytes mixture = Join({Text(40000, 31), Noise(3000, 32), Bytes(20000, 0), Source(30000), Records(30000),
                              Text(40000, 31)});
  files.emplace_back("a mixture", mixture);
  for (const EncoderEffort effort : kEfforts) {
    SCOPED_TRACE(EffortName(effort));
    for (const auto& [name, file] : files) {
      const std::vector<DataBlock> blocks = CompressFile(file, effort);
      ASSERT_EQ(Receive(blocks), file) << name;
    }
  }
  const std::size_t fast = WireSize(CompressFile(mixture, EncoderEffort::Fast));
  const std::size_t standard = WireSize(CompressFile(mixture, EncoderEffort::Default));
  const std::size_t best = WireSize(CompressFile(mixture, EncoderEffort::Best));
  EXPECT_LE(best, standard);
  EXPECT_LE(standard, fast);
}

TEST(BlockEncoderTest, EmptyFileHasNoBlocks) { EXPECT_TRUE(CompressFile({}).empty()); }

// Encode then Commit, piece by piece: rebuilds come up, and every piece
// decodes on its own to exactly the bytes it covers.
TEST(BlockEncoderTest, PiecesRebuildTheCodeAndDecodeInTurn) {
  const Bytes file = Join({Text(60000, 11), Records(40000), Source(40000)});
  BlockEncoder encoder;
  install::BlockDecoder decoder;
  std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer{};
  std::size_t done = 0;
  int pieces = 0;
  int rebuilds = 0;
  while (done < file.size()) {
    const BlockPiece piece = encoder.Encode(std::span(file).subspan(done));
    ASSERT_GT(piece.length, 0u);
    ASSERT_LE(piece.payload.size(), BlockEncoder::kMaxPieceBytes);
    encoder.Commit();
    const auto n = decoder.DecodePiece(piece.payload, buffer);
    ASSERT_EQ(n, piece.length);
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n),
                           file.begin() + static_cast<std::ptrdiff_t>(done)));
    done += piece.length;
    ++pieces;
    rebuilds += piece.rebuilt ? 1 : 0;
  }
  EXPECT_GT(rebuilds, 0);
  EXPECT_GT(pieces, 50);
}

// The encoder parses past the end of a piece that its payload limit cuts,
// and starts the next piece with those tokens. They stand only for the
// bytes they were parsed from: a piece that goes on with other bytes (the
// server sends a block reference in between, or a shorter run) decodes to
// those other bytes.
TEST(BlockEncoderTest, TheParsePastAPieceServesOnlyTheSameBytes) {
  const Bytes file = Join({Records(6000), Text(6000, 41)});
  // The bytes of the file after the first piece, from..to.
  const auto After = [&file](std::size_t from, std::size_t to) {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to));
  };
  const std::vector<std::pair<std::string, std::function<Bytes(std::size_t)>>> nexts = {
      {"the rest of the file", [&](std::size_t done) { return After(done, file.size()); }},
      {"other bytes", [](std::size_t) { return Noise(3000, 42); }},
      {"the same bytes, changed a little further on",
       [&](std::size_t done) {
         Bytes changed = After(done, done + 3000);
         changed[40] ^= 0x55;
         return changed;
       }},
      {"the same bytes, ending sooner", [&](std::size_t done) { return After(done, done + 3); }},
  };
  for (const auto& [name, makeNext] : nexts) {
    SCOPED_TRACE(name);
    BlockEncoder encoder;
    install::BlockDecoder decoder;
    std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer{};
    const BlockPiece first = encoder.Encode(file);
    ASSERT_LT(first.length, 1000u) << "the records fill a piece's payload before its output";
    encoder.Commit();
    ASSERT_EQ(decoder.DecodePiece(first.payload, buffer), first.length);
    const Bytes next = makeNext(first.length);
    // The piece after the first one, whatever bytes it covers, as the
    // server would send them after a block reference.
    std::span<const std::uint8_t> rest(next);
    while (!rest.empty()) {
      const BlockPiece piece = encoder.Encode(rest);
      encoder.Commit();
      const auto n = decoder.DecodePiece(piece.payload, buffer);
      ASSERT_EQ(n, piece.length);
      ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n), rest.begin()));
      rest = rest.subspan(piece.length);
    }
  }
}

// An encoder reset after a file, or after a piece left uncommitted, encodes
// the next file exactly as a fresh one: nothing of the last file's history,
// hash chains or code may leak into it.
TEST(BlockEncoderTest, ResetEncoderEncodesLikeAFreshOne) {
  const Bytes previous = Join({Text(70000, 21), Records(20000)});
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"the same file again", previous},
      {"text sharing words with the last file", Text(40000, 21)},
      {"one byte", {42}},
      {"records", Records(30000)},
  };
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    std::vector<DataBlock> fresh;
    BlockEncoder freshEncoder;
    AppendBlocks(freshEncoder, file, fresh);

    BlockEncoder reused;
    std::vector<DataBlock> ignored;
    AppendBlocks(reused, previous, ignored);
    reused.Encode(Noise(2000, 22));  // left uncommitted
    reused.Reset();
    std::vector<DataBlock> again;
    AppendBlocks(reused, file, again);

    ASSERT_EQ(again.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
      EXPECT_EQ(again[i].kind, fresh[i].kind);
      EXPECT_EQ(again[i].payload, fresh[i].payload);
      EXPECT_EQ(again[i].reference, fresh[i].reference);
    }
    EXPECT_EQ(Receive(again), file);
  }
}

// A piece that is not committed leaves no trace: encoding again gives the
// same piece.
TEST(BlockEncoderTest, UncommittedPieceLeavesTheStateAsItWas) {
  const Bytes first = Text(3000, 12);
  const Bytes other = Noise(3000, 13);
  BlockEncoder encoder;
  encoder.Commit();  // nothing encoded yet: nothing to move past
  const BlockPiece once = encoder.Encode(first);
  encoder.Encode(other);
  const BlockPiece again = encoder.Encode(first);
  EXPECT_EQ(again.payload, once.payload);
  EXPECT_EQ(again.length, once.length);
}

}  // namespace
}  // namespace packageserver
