#include "peers/packageserver/FreshEncoding.h"

#include <algorithm>

namespace packageserver {

FreshEncoding::FreshEncoding() : blocks_(std::make_shared<std::vector<std::uint8_t>>()), madeByReaders_(false) {}

FreshEncoding::FreshEncoding(std::unique_ptr<FileStream> stream)
    : blocks_(std::make_shared<std::vector<std::uint8_t>>()), stream_(std::move(stream)), madeByReaders_(true) {}

void FreshEncoding::Append(std::span<const std::uint8_t> blocks) {
  const std::lock_guard lock(mutex_);
  blocks_->insert(blocks_->end(), blocks.begin(), blocks.end());
}

void FreshEncoding::Finish() {
  const std::lock_guard lock(mutex_);
  done_ = true;
}

void FreshEncoding::Fail() {
  const std::lock_guard lock(mutex_);
  failed_ = true;
}

FreshEncoding::Progress FreshEncoding::Read(std::uint64_t offset, std::size_t want, std::vector<std::uint8_t>& out) {
  std::unique_lock lock(mutex_);
  if (offset + want > blocks_->size() && !done_ && !failed_ && stream_) {
    // This reader is the furthest on: it makes the next blocks, outside the
    // lock (only readers touch the stream, all on one thread).
    const std::size_t missing = static_cast<std::size_t>(offset + want - blocks_->size());
    lock.unlock();
    std::vector<std::uint8_t> made;
    stream_->Produce(made, missing);
    const bool failed = stream_->Failed();
    const bool done = stream_->Done();
    if (failed || done) stream_.reset();  // the file closed, its encoder returned
    lock.lock();
    blocks_->insert(blocks_->end(), made.begin(), made.end());
    failed_ = failed;
    done_ = done && !failed;
  }
  if (offset < blocks_->size()) {
    // Whole blocks (each starts with its length), as a stream appends them,
    // until want bytes are there.
    std::uint64_t end = offset;
    while (end < blocks_->size() && end - offset < want) end += std::max<std::uint8_t>((*blocks_)[end], 1);
    end = std::min<std::uint64_t>(end, blocks_->size());
    out.insert(out.end(), blocks_->begin() + static_cast<std::ptrdiff_t>(offset),
               blocks_->begin() + static_cast<std::ptrdiff_t>(end));
    return done_ && end == blocks_->size() ? Progress::Done : Progress::More;
  }
  if (failed_) return Progress::Failed;
  return done_ ? Progress::Done : Progress::Waiting;
}

std::shared_ptr<const std::vector<std::uint8_t>> FreshEncoding::Blocks() const {
  const std::lock_guard lock(mutex_);
  return blocks_;
}

}  // namespace packageserver
