#include "install/packages/FileBlockReader.h"

#include <algorithm>

namespace install {
namespace {

// Files are read in chunks of about this size: blocks are small, and one
// system call per block would dominate the checksum work.
constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

FileBlockReader::FileBlockReader(std::filesystem::path path, std::uint32_t block_size)
    : path_(std::move(path)), block_size_(std::max<std::uint32_t>(block_size, 1)) {}

FileBlockReader::FileBlockReader(std::unique_ptr<FileHandle> file, std::uint32_t block_size)
    : block_size_(std::max<std::uint32_t>(block_size, 1)), given_(std::move(file)) {}

bool FileBlockReader::Open() {
  Close();
  if (given_) {
    file_ = std::move(given_);
  } else if (!path_.empty()) {
    file_ = OpenFile(path_, FileMode::Read);
  }
  if (!file_) return false;
  const std::int64_t size = std::max<std::int64_t>(file_->Size(), 0);
  block_count_ = std::max<std::uint64_t>(
      1, (static_cast<std::uint64_t>(size) + block_size_ - 1) / block_size_);
  blocks_read_ = 0;
  chunk_blocks_ = chunk_next_ = 0;
  // A small file needs no more than its own blocks: most installed files
  // are far smaller than a chunk, and every file checked sizes it anew.
  const std::uint64_t chunk_blocks = std::min<std::uint64_t>(
      std::max<std::size_t>(kChunkBytes / block_size_, 1), block_count_);
  chunk_.assign(static_cast<std::size_t>(chunk_blocks) * block_size_, 0);
  return true;
}

std::span<const std::uint8_t> FileBlockReader::NextBlock() {
  if (!file_ || blocks_read_ >= block_count_) return {};
  if (chunk_next_ == chunk_blocks_) FillChunk();
  const std::uint8_t* block = chunk_.data() + chunk_next_ * block_size_;
  ++chunk_next_;
  ++blocks_read_;
  return {block, block_size_};
}

void FileBlockReader::FillChunk() {
  const std::uint64_t left = block_count_ - blocks_read_;
  chunk_blocks_ = static_cast<std::size_t>(
      std::min<std::uint64_t>(left, chunk_.size() / block_size_));
  chunk_next_ = 0;
  const std::size_t want = chunk_blocks_ * block_size_;
  // Read at the run's own offset: after a short or failed read the file
  // position would no longer match the block count.
  const auto offset = static_cast<std::int64_t>(blocks_read_ * block_size_);
  const std::int64_t got = file_->ReadAt(offset, chunk_.data(), want);
  const std::size_t valid = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::fill(chunk_.begin() + static_cast<std::ptrdiff_t>(valid),
            chunk_.begin() + static_cast<std::ptrdiff_t>(want), 0);
}

void FileBlockReader::Close() { file_.reset(); }

}  // namespace install
