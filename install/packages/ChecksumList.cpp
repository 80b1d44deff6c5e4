/*
 * Turns an open file into the ordered list of its block checksums, and the list into bytes and
 * back. The BuildChecksumList overloads differ only in how they set up the reader; ChecksumsOf
 * then pulls blocks until an empty one and appends a pair for each. A failure on the way gives no
 * list instead of a partial one.
 */
#include "install/packages/ChecksumList.h"

#include <new>

#include "install/packages/FileBlockReader.h"
#include "install/packages/LittleEndian.h"

namespace install {
namespace {

// 4 bytes of weak checksum plus 16 of strong; it must match what the two Serialize calls write,
// since both the size and the length check rest on it.
constexpr std::size_t kPairBytes = 20;

}  // namespace

bool ChecksumList::Append(const WeakChecksum& weak, const Md4Checksum& strong) {
  try {
    pairs_.push_back({weak, strong});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool ChecksumList::Reserve(std::size_t count) {
  try {
    pairs_.reserve(count);
  } catch (const std::exception&) {  // bad_alloc or length_error
    return false;
  }
  return true;
}

std::size_t ChecksumList::Serialize(std::uint8_t* buffer) const {
  const std::size_t size = 4 + kPairBytes * pairs_.size();
  if (!buffer) return size;
  const std::uint32_t count = Count();
  Store32(buffer, count);
  std::uint8_t* out = buffer + 4;
  for (const ChecksumPair& pair : pairs_) {
    out += pair.weak.Serialize(out);
    out += pair.strong.Serialize(out);
  }
  return size;
}

// Bytes after the last pair are ignored, and the result counts only those consumed. With a count
// of 3, 63 bytes give (63 - 4) / 20 = 2 and are refused, while 64 are enough.
std::size_t ChecksumList::Deserialize(std::span<const std::uint8_t> bytes) {
  pairs_.clear();
  if (bytes.size() < 4) return 0;
  const std::uint32_t count = static_cast<std::uint32_t>(bytes[0]) |
                              static_cast<std::uint32_t>(bytes[1]) << 8 |
                              static_cast<std::uint32_t>(bytes[2]) << 16 |
                              static_cast<std::uint32_t>(bytes[3]) << 24;
  // Checked before anything is allocated, so a wild count costs nothing.
  if ((bytes.size() - 4) / kPairBytes < count) return 0;
  // With the room made here, the push_back calls below need no allocation and so cannot throw.
  if (!Reserve(count)) return 0;
  std::size_t at = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    ChecksumPair pair;
    at += pair.weak.Deserialize(bytes.subspan(at));
    at += pair.strong.Deserialize(bytes.subspan(at));
    pairs_.push_back(pair);
  }
  return at;
}

namespace {

// Blocks between two questions to keepGoing: about 128 KiB of the file.
constexpr std::uint32_t kBlocksPerQuestion = 256;

std::unique_ptr<ChecksumList> ChecksumsOf(FileBlockReader& reader, const std::function<bool()>* keepGoing = nullptr) {
  if (!reader.Open()) return nullptr;
  try {
    auto list = std::make_unique<ChecksumList>();
    // A list with a block missing would shift the block numbers the server
    // refers to, so running out of memory gives no list at all.
    if (!list->Reserve(reader.BlockCount())) return nullptr;
    std::uint32_t untilQuestion = kBlocksPerQuestion;
    for (auto block = reader.NextBlock(); !block.empty(); block = reader.NextBlock()) {
      if (!list->Append(WeakChecksum(block), Md4Checksum(block))) return nullptr;
      // A null keepGoing is never asked. Otherwise the first question follows block 256, so a
      // shorter file is finished without one.
      if (keepGoing && --untilQuestion == 0) {
        if (!(*keepGoing)()) return nullptr;
        untilQuestion = kBlocksPerQuestion;
      }
    }
    return list;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

std::unique_ptr<ChecksumList> BuildChecksumList(const std::filesystem::path& path) {
  FileBlockReader reader(path);
  return ChecksumsOf(reader);
}

std::unique_ptr<ChecksumList> BuildChecksumList(std::unique_ptr<FileHandle> file) {
  FileBlockReader reader(std::move(file));
  return ChecksumsOf(reader);
}

std::unique_ptr<ChecksumList> BuildChecksumList(std::unique_ptr<FileHandle> file,
                                                const std::function<bool()>& keepGoing) {
  FileBlockReader reader(std::move(file));
  return ChecksumsOf(reader, &keepGoing);
}

}  // namespace install
