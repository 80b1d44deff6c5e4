#pragma once

// The block checksums of an installed file, in block order, which tell the
// package server which blocks it can reuse.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "install/packages/Checksum.h"
#include "install/packages/FileHandle.h"
#include "install/packages/Serializable.h"

namespace install {

// The two checksums of one block.
struct ChecksumPair {
  WeakChecksum weak;
  Md4Checksum strong;
};

class ChecksumList final : public Serializable {
 public:
  ChecksumList() = default;
  ChecksumList(const ChecksumList&) = delete;
  ChecksumList& operator=(const ChecksumList&) = delete;

  // Appends a pair after the last one. False when memory runs out.
  bool Append(const WeakChecksum& weak, const Md4Checksum& strong);

  // Makes room for count pairs ahead of time. False when memory runs out.
  bool Reserve(std::size_t count);

  std::uint32_t Count() const { return static_cast<std::uint32_t>(pairs_.size()); }
  auto begin() const { return pairs_.begin(); }
  auto end() const { return pairs_.end(); }

  // The count (4 bytes little-endian), then per pair the weak checksum's
  // 4 bytes and the strong checksum's 16 bytes.
  std::size_t Serialize(std::uint8_t* buffer) const override;
  // Empties the list and reads that form back. Returns 0 and leaves the
  // list empty when bytes is too short for the count it announces.
  std::size_t Deserialize(std::span<const std::uint8_t> bytes) override;

 private:
  std::vector<ChecksumPair> pairs_;  // in block order
};

// The checksums of every 512-byte block of the file at path, the last block
// zero-filled. None when the path is empty, the file cannot be opened or
// memory runs out.
std::unique_ptr<ChecksumList> BuildChecksumList(const std::filesystem::path& path);

// The same for a file the caller opened for reading (for example without
// following links); none when file is none or memory runs out.
std::unique_ptr<ChecksumList> BuildChecksumList(std::unique_ptr<FileHandle> file);

// The same, asking keepGoing every few hundred blocks; none once it says
// false (a worker told to stop).
std::unique_ptr<ChecksumList> BuildChecksumList(std::unique_ptr<FileHandle> file,
                                                const std::function<bool()>& keepGoing);

}  // namespace install
