#include "install/packages/ZipArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "install/packages/TestDirectory.h"
#include "install/packages/ZipEntryStream.h"
#include "install/packages/ZipTestSupport.h"

namespace install {
namespace {

using namespace ziptest;

// Everything a stream delivered, and how it ended.
struct StreamOutcome {
  std::string data;
  std::int64_t result = 0;  // kEnd or kError
};

// Reads an entry in pieces of pieceSize until the stream ends.
StreamOutcome ReadEntry(ZipArchive& archive, const ZipEntry& entry, std::size_t pieceSize = 4096) {
  StreamOutcome outcome;
  auto stream = archive.OpenEntryStream(entry);
  if (!stream) {
    outcome.result = ZipEntryStream::kError;
    return outcome;
  }
  std::vector<char> piece(pieceSize);
  // Bounded: every call consumes input or output, so this many calls is plenty.
  for (int calls = 0; calls < 1'000'000; ++calls) {
    const std::int64_t got = stream->Read(piece.data(), piece.size());
    if (got < 0) {
      outcome.result = got;
      return outcome;
    }
    outcome.data.append(piece.data(), static_cast<std::size_t>(got));
  }
  ADD_FAILURE() << "stream never ended";
  return outcome;
}

const ZipEntry* FindEntry(const ZipArchive& archive, const std::string& name) {
  for (const ZipEntry& entry : archive.entries())
    if (entry.name == name) return &entry;
  return nullptr;
}

class ZipArchiveTest : public TestDirectory {
 protected:
  // A small tree of files: compressible text, noise, an empty file and a
  // file two folders deep.
  void MakeTree() {
    WriteFile(dir_ / "in/notes.txt", ProseBytes(20000));
    WriteFile(dir_ / "in/data.bin", NoiseBytes(10000, 7));
    WriteFile(dir_ / "in/empty.txt", "");
    WriteFile(dir_ / "in/sub/deep/file.txt", "two folders down\n");
  }
};

TEST_F(ZipArchiveTest, ReadsStoredAndDeflatedMembersOfAnInfoZipArchive) {
  MakeTree();
  // -n .bin stores the noise; the rest is deflated.
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -r -n .bin ../tree.zip notes.txt data.bin empty.txt sub"));

  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "tree.zip"));
  std::vector<std::string> names;
  for (const ZipEntry& entry : archive.entries()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "data.bin", "empty.txt", "sub/",
                                             "sub/deep/", "sub/deep/file.txt"}));
  EXPECT_EQ(FindEntry(archive, "notes.txt")->method, 8);
  EXPECT_EQ(FindEntry(archive, "data.bin")->method, 0);
  EXPECT_TRUE(FindEntry(archive, "sub/deep/")->IsDirectory());
  EXPECT_EQ(archive.OpenEntryStream(*FindEntry(archive, "sub/")), nullptr);

  // Tiny pieces exercise every refill and partial inflate.
  for (const std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
    SCOPED_TRACE(pieceSize);
    for (const char* name : {"notes.txt", "data.bin", "empty.txt", "sub/deep/file.txt"}) {
      SCOPED_TRACE(name);
      const StreamOutcome outcome = ReadEntry(archive, *FindEntry(archive, name), pieceSize);
      EXPECT_EQ(outcome.result, ZipEntryStream::kEnd);
      EXPECT_EQ(outcome.data, ReadFile(dir_ / "in" / name));
    }
  }
}

// Python's zipfile writes sizes after the data (flag bit 3) when its output
// cannot seek; Info-ZIP does the same when writing to a pipe.
constexpr char kUnseekablePython[] = R"(
import zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open('descriptors.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w') as z:
        z.write('in/notes.txt', 'notes.txt', compress_type=zipfile.ZIP_DEFLATED)
        z.write('in/data.bin', 'data.bin', compress_type=zipfile.ZIP_STORED)
)";

TEST_F(ZipArchiveTest, ReadsMembersWithDataDescriptors) {
  MakeTree();
  struct Maker {
    const char* what;
    bool (*make)(const std::filesystem::path&);
  };
  const Maker makers[] = {
      {"Info-ZIP to a pipe",
       [](const std::filesystem::path& dir) {
         return RunIn(dir / "in", "zip -q -n .bin - notes.txt data.bin | cat > ../descriptors.zip");
       }},
      {"Python to an unseekable file",
       [](const std::filesystem::path& dir) { return RunPython(dir, kUnseekablePython); }},
  };
  for (const Maker& maker : makers) {
    SCOPED_TRACE(maker.what);
    ASSERT_TRUE(maker.make(dir_));
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(dir_ / "descriptors.zip"));
    ASSERT_EQ(archive.entries().size(), 2u);
    for (const char* name : {"notes.txt", "data.bin"}) {
      SCOPED_TRACE(name);
      const ZipEntry& entry = *FindEntry(archive, name);
      EXPECT_NE(entry.flags & 0x08, 0);
      const StreamOutcome outcome = ReadEntry(archive, entry);
      EXPECT_EQ(outcome.result, ZipEntryStream::kEnd);
      EXPECT_EQ(outcome.data, ReadFile(dir_ / "in" / name));
    }
  }
}

// zlib may end a raw stream without taking the extra byte it was given: a
// member whose compressed size is a multiple of the 4096-byte input piece
// shows whether the descriptor is looked for in the right place.
TEST_F(ZipArchiveTest, FindsTheDescriptorAfterCompressedDataOfExactly8192Bytes) {
  ASSERT_TRUE(RunPython(dir_, R"(
import random, zlib, zipfile
for length in range(8000, 8192):
    data = random.Random(length).randbytes(length)
    c = zlib.compressobj(zlib.Z_DEFAULT_COMPRESSION, zlib.DEFLATED, -15)
    if len(c.compress(data) + c.flush()) == 8192:
        break
else:
    raise SystemExit('no length gives 8192 compressed bytes')
open('expected.bin', 'wb').write(data)
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open('exact.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('exact.bin', data)
)"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "exact.zip"));
  ASSERT_EQ(archive.entries().size(), 1u);
  const ZipEntry& entry = archive.entries()[0];
  ASSERT_EQ(entry.compressedSize, 8192u);
  ASSERT_NE(entry.flags & 0x08, 0);
  const StreamOutcome outcome = ReadEntry(archive, entry);
  EXPECT_EQ(outcome.result, ZipEntryStream::kEnd);
  EXPECT_EQ(outcome.data, ReadFile(dir_ / "expected.bin"));
}

TEST_F(ZipArchiveTest, FindsTheEndRecordBehindA1000ByteComment) {
  ASSERT_TRUE(RunPython(dir_, R"(
import zipfile
with zipfile.ZipFile('comment.zip', 'w') as z:
    z.writestr('a.txt', 'hello')
    z.comment = b'c' * 1000
)"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "comment.zip"));
  EXPECT_EQ(archive.comment(), std::string(1000, 'c'));
  ASSERT_EQ(archive.entries().size(), 1u);
  EXPECT_EQ(ReadEntry(archive, archive.entries()[0]).data, "hello");
}

// Bytes after the end record move it away from the file's end; the search
// looks no further than 64 KiB back.
TEST_F(ZipArchiveTest, SearchesTheEndRecordOnlyNearTheEnd) {
  // A stored member of 8000 bytes keeps the archive's start out of reach of
  // a search that went too far back.
  WriteFile(dir_ / "in/a.txt", NoiseBytes(8000, 5));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -0 ../base.zip a.txt"));
  const std::string base = ReadFile(dir_ / "base.zip");
  ASSERT_GT(base.size(), 8000u);
  struct Case {
    const char* what;
    std::string trailer;
    bool opens;
  };
  const Case cases[] = {
      {"nothing after it", "", true},
      {"60000 bytes after it", std::string(60000, '\0'), true},
      // The record then starts exactly 64 KiB, or one byte more, from the end.
      {"65514 bytes after it", std::string(65514, '\0'), true},
      {"65515 bytes after it", std::string(65515, '\0'), false},
      {"70000 bytes after it", std::string(70000, '\0'), false},
      // A signature with less than a record's room after it is not an end record.
      {"a signature 16 bytes from the end", std::string("PK\x05\x06", 4) + std::string(12, '\0'), true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    WriteFile(dir_ / "trailed.zip", base + test.trailer);
    ZipArchive archive;
    EXPECT_EQ(archive.Open(dir_ / "trailed.zip"), test.opens);
    EXPECT_EQ(archive.entries().size(), test.opens ? 1u : 0u);
  }
}

TEST_F(ZipArchiveTest, RefusesArchivesItCannotRead) {
  WriteFile(dir_ / "in/prose.txt", ProseBytes(50000));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q ../plain.zip prose.txt"));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -Z bzip2 ../bzip2.zip prose.txt"));
  ASSERT_TRUE(RunIn(dir_, "cp plain.zip two-disks.zip && cp plain.zip bad-central.zip"));
  // The end record's own disk number becomes 1 while the directory is on 0.
  ASSERT_EQ(PatchFile(dir_ / "two-disks.zip", std::string("PK\x05\x06\0\0", 6),
                      std::string("PK\x05\x06\1\0", 6)), 1);
  ASSERT_EQ(PatchFile(dir_ / "bad-central.zip", "PK\x01\x02", "PK\x01\x03"), 1);
  WriteFile(dir_ / "tiny.zip", "PK\x05");
  WriteFile(dir_ / "text.zip", ProseBytes(3000));

  const char* refused[] = {"bzip2.zip", "two-disks.zip", "bad-central.zip",
                           "tiny.zip",  "text.zip",      "missing.zip"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    ZipArchive archive;
    EXPECT_FALSE(archive.Open(dir_ / name));
    EXPECT_TRUE(archive.entries().empty());
  }
  ZipArchive control;
  EXPECT_TRUE(control.Open(dir_ / "plain.zip"));
}

TEST_F(ZipArchiveTest, HasNoStreamForAnEncryptedMember) {
  WriteFile(dir_ / "in/secret.txt", ProseBytes(500));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -P password ../secret.zip secret.txt"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "secret.zip"));
  ASSERT_EQ(archive.entries().size(), 1u);
  EXPECT_TRUE(archive.entries()[0].IsEncrypted());
  EXPECT_EQ(archive.OpenEntryStream(archive.entries()[0]), nullptr);
}

// A CRC-32 that does not match the data fails only after every byte was
// delivered; so does a data descriptor without its signature.
TEST_F(ZipArchiveTest, FailsDamagedMembersAtTheirEnd) {
  ASSERT_TRUE(RunPython(dir_, R"(
import zipfile, zlib
data = b'the quick brown fox jumps over the lazy dog\n' * 300
open('expected.bin', 'wb').write(data)
for name, method in (('stored', zipfile.ZIP_STORED), ('deflated', zipfile.ZIP_DEFLATED)):
    with zipfile.ZipFile(name + '.zip', 'w', method) as z:
        z.writestr('member', data)
    # Flip the CRC-32 wherever it is written (local and central headers).
    crc = zlib.crc32(data).to_bytes(4, 'little')
    bad = (zlib.crc32(data) ^ 1).to_bytes(4, 'little')
    raw = open(name + '.zip', 'rb').read()
    assert raw.count(crc) == 2
    open(name + '-badcrc.zip', 'wb').write(raw.replace(crc, bad))
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open('descriptor.zip', 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('member', data)
raw = open('descriptor.zip', 'rb').read()
assert raw.count(b'PK\x07\x08') == 1
open('descriptor-unsigned.zip', 'wb').write(raw.replace(b'PK\x07\x08', b'XXXX'))
)"));
  const std::string expected = ReadFile(dir_ / "expected.bin");
  struct Case {
    const char* archive;
    std::int64_t result;
  };
  const Case cases[] = {
      {"stored.zip", ZipEntryStream::kEnd},
      {"deflated.zip", ZipEntryStream::kEnd},
      {"descriptor.zip", ZipEntryStream::kEnd},
      {"stored-badcrc.zip", ZipEntryStream::kError},
      {"deflated-badcrc.zip", ZipEntryStream::kError},
      {"descriptor-unsigned.zip", ZipEntryStream::kError},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.archive);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(dir_ / test.archive));
    ASSERT_EQ(archive.entries().size(), 1u);
    const StreamOutcome outcome = ReadEntry(archive, archive.entries()[0]);
    EXPECT_EQ(outcome.result, test.result);
    EXPECT_EQ(outcome.data, expected);
  }
}

TEST_F(ZipArchiveTest, FailsADeflateStreamThatIsCutShortOrDamaged) {
  WriteFile(dir_ / "in/prose.txt", ProseBytes(100000));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q ../prose.zip prose.txt"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "prose.zip"));
  ZipEntry entry = archive.entries()[0];

  // Told the data is shorter than it is, the stream runs out of input.
  ZipEntry shortened = entry;
  shortened.compressedSize /= 2;
  EXPECT_EQ(ReadEntry(archive, shortened).result, ZipEntryStream::kError);

  // Garbage in the middle of the compressed data.
  std::string bytes = ReadFile(dir_ / "prose.zip");
  const std::size_t middle = 30 + entry.name.size() + entry.compressedSize / 2;
  for (std::size_t i = 0; i < 64; ++i) bytes[middle + i] = static_cast<char>(0xFF);
  WriteFile(dir_ / "garbled.zip", bytes);
  ZipArchive garbled;
  ASSERT_TRUE(garbled.Open(dir_ / "garbled.zip"));
  EXPECT_EQ(ReadEntry(garbled, garbled.entries()[0]).result, ZipEntryStream::kError);
}

// A member inflating past its stated size fails as soon as it passes it,
// not after its whole output (a crafted member expands about 1000:1).
TEST_F(ZipArchiveTest, FailsADeflatedMemberOnceItPassesItsSize) {
  WriteFile(dir_ / "in/zeros.bin", std::string(1 << 20, '\0'));
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q ../zeros.zip zeros.bin"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "zeros.zip"));
  const ZipEntry& entry = archive.entries()[0];
  ASSERT_EQ(ReadEntry(archive, entry).result, ZipEntryStream::kEnd);
  for (std::uint32_t size : {0u, 1u, 5000u, entry.uncompressedSize - 1}) {
    SCOPED_TRACE(size);
    ZipEntry understated = entry;
    understated.uncompressedSize = size;
    const StreamOutcome outcome = ReadEntry(archive, understated);
    EXPECT_EQ(outcome.result, ZipEntryStream::kError);
    EXPECT_LE(outcome.data.size(), size);
  }
}

// A central directory of many records is read in pieces: records and names
// that straddle two pieces must come out whole, in order.
TEST_F(ZipArchiveTest, ListsEveryMemberOfALargeCentralDirectory) {
  constexpr int kMembers = 700;  // about 60 KiB of central records
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; ++i) {
    names.push_back("member-" + std::to_string(i) + std::string(i % 23, 'x') + ".txt");
    WriteFile(dir_ / "in" / names.back(), "content of " + names.back());
  }
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -X ../many.zip member-*"));
  ZipArchive archive;
  ASSERT_TRUE(archive.Open(dir_ / "many.zip"));
  ASSERT_EQ(archive.entries().size(), names.size());
  std::vector<std::string> listed;
  for (const ZipEntry& entry : archive.entries()) listed.push_back(entry.name);
  std::sort(listed.begin(), listed.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(listed, names);
  for (const std::string& name : {names.front(), names[kMembers / 2], names.back()}) {
    SCOPED_TRACE(name);
    const ZipEntry* entry = FindEntry(archive, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ReadEntry(archive, *entry).data, "content of " + name);
  }
}

TEST_F(ZipArchiveTest, OpeningGivesUpWhenAbandoned) {
  MakeTree();
  ASSERT_TRUE(RunIn(dir_ / "in", "zip -q -r ../tree.zip ."));
  ZipArchive archive;
  const std::atomic<bool> abandoned{true};
  EXPECT_FALSE(archive.Open(dir_ / "tree.zip", &abandoned));
  EXPECT_TRUE(archive.entries().empty());
  const std::atomic<bool> going{false};
  EXPECT_TRUE(archive.Open(dir_ / "tree.zip", &going));
  EXPECT_EQ(archive.entries().size(), 6u);
}

}  // namespace
}  // namespace install
