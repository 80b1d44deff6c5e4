/*
 * Collects a weak sum and digest per block, then sorts them into hash buckets so that a lookup
 * walks one short run of entries. Add fills the list, Finish builds the bucket starts and the
 * filter from it, and Find reads both. Until Finish has run the filter is empty, so MayHold turns
 * every sum away.
 */
#include "peers/packageserver/BlockIndex.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace packageserver {

void BlockIndex::Add(std::uint32_t weak, const install::Md4Digest& digest) {
  if (entries_.size() < limit_) entries_.push_back({weak, count_, digest});
  ++count_;
}

void BlockIndex::Finish() {
  // About one entry per bucket, so that a miss costs one look at the table.
  bucketBits_ = std::clamp(static_cast<int>(std::bit_width(entries_.size())), 10, 22);
  // Bucket reads bucketBits_, so that is set first. Ordering by block within a bucket makes Find
  // return the lowest index among identical blocks.
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return std::tuple(Bucket(a.weak), a.block) < std::tuple(Bucket(b.weak), b.block);
  });
  // Counts are stored one slot up, so the running sum yields first entries: bucket sizes 2, 0, 3
  // become starts 0, 2, 2, 5.
  starts_.assign((std::size_t{1} << bucketBits_) + 1, 0);
  for (const Entry& entry : entries_) ++starts_[Bucket(entry.weak) + 1];
  for (std::size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  filterBits_ = bucketBits_ + 3;
  filter_.assign((std::size_t{1} << filterBits_) / 64, 0);
  for (const Entry& entry : entries_) {
    const std::uint32_t bit = Filter(entry.weak);
    filter_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
  }
  if (entries_.empty()) filter_.clear();
}

std::int32_t BlockIndex::Find(std::uint32_t weak, std::span<const std::uint8_t> window) const {
  if (!MayHold(weak)) return -1;
  const std::uint32_t bucket = Bucket(weak);
  bool digested = false;
  install::Md4Digest digest;
  for (std::uint32_t i = starts_[bucket]; i < starts_[bucket + 1]; ++i) {
    const Entry& entry = entries_[i];
    if (entry.weak != weak) continue;
    if (!digested) {
      digest = install::Md4Of(window);
      digested = true;
    }
    if (entry.digest == digest) return static_cast<std::int32_t>(entry.block);
  }
  return -1;
}

}  // namespace packageserver
