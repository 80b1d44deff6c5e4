#pragma once

// Cuts a file into fixed-size blocks for the block checksums. A file of S
// bytes gives ceil(S / block size) blocks, and one block of zeros when it is
// empty; the last block is padded with zeros to the full block size.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "install/packages/FileHandle.h"

namespace install {

inline constexpr std::uint32_t kChecksumBlockSize = 512;

class FileBlockReader {
 public:
  explicit FileBlockReader(std::filesystem::path path,
                           std::uint32_t block_size = kChecksumBlockSize);
  // A reader of a file already open for reading, whoever opened it; Open
  // takes it over (a second Open has no file left).
  explicit FileBlockReader(std::unique_ptr<FileHandle> file,
                           std::uint32_t block_size = kChecksumBlockSize);
  FileBlockReader(const FileBlockReader&) = delete;
  FileBlockReader& operator=(const FileBlockReader&) = delete;

  // Opens the file for reading and takes its size, which fixes the number
  // of blocks. False when the path is empty or the file cannot be opened.
  bool Open();

  // Returns the next block, always block size bytes long, or an empty span
  // after the last one. The view stays valid until the next call. Bytes
  // that cannot be read (a read error, a file that shrank) read as zeros.
  std::span<const std::uint8_t> NextBlock();

  // Number of blocks the file gives (valid after Open).
  std::uint64_t BlockCount() const { return block_count_; }

  // Closes the file; NextBlock then returns no more blocks.
  void Close();

 private:
  // Reads the next run of blocks into chunk_ with one read call.
  void FillChunk();

  const std::filesystem::path path_;    // the file
  const std::uint32_t block_size_;      // bytes per block
  std::unique_ptr<FileHandle> given_;   // opened by the caller, until Open
  std::unique_ptr<FileHandle> file_;    // open for reading, or none
  std::vector<std::uint8_t> chunk_;     // a run of whole blocks read at once
  std::size_t chunk_blocks_ = 0;        // blocks held in chunk_
  std::size_t chunk_next_ = 0;          // index of the next block in chunk_
  std::uint64_t block_count_ = 0;       // blocks of the whole file
  std::uint64_t blocks_read_ = 0;       // blocks handed out so far
};

}  // namespace install
