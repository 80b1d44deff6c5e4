#pragma once

// The installed copy of a file as the installer describes it: a weak sum and
// an MD4 digest per 512-byte block (the last block padded with zeros), in
// block order. The server looks windows of the new file up in it to find
// blocks the installer already has.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "install/packages/Md4.h"

namespace packageserver {

inline constexpr std::size_t kBlockSize = 512;

class BlockIndex {
 public:
  // Keeps the first `limit` blocks described; later ones are counted but
  // never matched, so a client's memory cost stays bounded.
  explicit BlockIndex(std::size_t limit) : limit_(limit) {}
  BlockIndex(const BlockIndex&) = delete;
  BlockIndex& operator=(const BlockIndex&) = delete;

  // Describes the next block of the installed copy.
  void Add(std::uint32_t weak, const install::Md4Digest& digest);

  // Makes the index searchable; call once after the last Add.
  void Finish();

  // Blocks described, kept or not.
  std::uint32_t Count() const { return count_; }
  bool empty() const { return entries_.empty(); }

  // False when no kept block has the weak sum weak: a look at one bit of a
  // small table, so that the scan of a window that matches nothing (most
  // of them) costs no trip to the entries. True says only "maybe".
  bool MayHold(std::uint32_t weak) const {
    const std::uint32_t bit = Filter(weak);
    return !filter_.empty() && (filter_[bit >> 6] >> (bit & 63) & 1) != 0;
  }

  // The index of a kept block whose weak sum is weak and whose MD4 equals
  // that of window (exactly kBlockSize bytes); -1 when there is none. The
  // MD4 is computed only when some block has the weak sum.
  std::int32_t Find(std::uint32_t weak, std::span<const std::uint8_t> window) const;

 private:
  struct Entry {
    std::uint32_t weak;
    std::uint32_t block;           // its index in the installed copy
    install::Md4Digest digest;
  };
  std::uint32_t Bucket(std::uint32_t weak) const { return (weak * 0x9E3779B1u) >> (32 - bucketBits_); }
  // A hash of its own for the filter, so that its false hits and the
  // buckets' crowding do not go together.
  std::uint32_t Filter(std::uint32_t weak) const { return (weak * 0x85EBCA77u) >> (32 - filterBits_); }

  std::size_t limit_;
  std::uint32_t count_ = 0;
  std::vector<Entry> entries_;        // kept blocks; by bucket after Finish
  int bucketBits_ = 10;
  std::vector<std::uint32_t> starts_;  // bucket -> first entry; one more at the end
  // One bit per Filter value, set for the weak sum of every kept block:
  // about eight bits per block, so a window that matches none gets past it
  // nine times in ten.
  int filterBits_ = 13;
  std::vector<std::uint64_t> filter_;
};

}  // namespace packageserver
