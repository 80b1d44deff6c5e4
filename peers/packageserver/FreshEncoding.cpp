/*
 * Grows the blocks of one fresh download while readers follow at their own offsets. After Start,
 * each Turn makes one step on a worker and posts the next; otherwise a producer calls Append and
 * ends with Finish or Fail. State changes under mutex_ first and readers are woken after its
 * release, so they find what they were woken for.
 */
#include "peers/packageserver/FreshEncoding.h"

#include <algorithm>

namespace packageserver {

FreshEncoding::FreshEncoding(Wake wake)
    : wake_(std::move(wake)), blocks_(std::make_shared<std::vector<std::uint8_t>>()) {}

std::shared_ptr<FreshEncoding> FreshEncoding::Start(std::unique_ptr<FileStream> stream, EncodeWorkers& workers,
                                                    std::size_t step, Wake wake) {
  auto encoding = std::make_shared<FreshEncoding>(std::move(wake));
  encoding->workers_ = &workers;
  encoding->step_ = step;
  encoding->stream_ = std::move(stream);
  workers.Post([encoding] { encoding->Turn(); });
  return encoding;
}

void FreshEncoding::Turn() {
  {
    const std::lock_guard lock(mutex_);
    if (abandoned_) {
      stream_.reset();  // the file closed, its encoder returned
      return;
    }
  }
  std::vector<std::uint8_t> made;
  // Runs without mutex_, so readers go on meanwhile; the next turn is posted only at the end of
  // this one, so no two use stream_ at once.
  stream_->Produce(made, step_);
  const bool failed = stream_->Failed();
  const bool done = stream_->Done() && !failed;
  bool more = false;
  {
    const std::lock_guard lock(mutex_);
    blocks_->insert(blocks_->end(), made.begin(), made.end());
    failed_ = failed;
    done_ = done;
    more = !failed && !done && !abandoned_;
  }
  if (!more) stream_.reset();
  WakeReaders();
  if (more) workers_->Post([self = shared_from_this()] { self->Turn(); });
}

void FreshEncoding::WakeReaders() {
  if (!wake_) return;
  std::vector<std::uint64_t> readers;
  {
    const std::lock_guard lock(mutex_);
    // wake_ runs on a copy without the lock, so it may block while readers leave; one that just
    // left may still be woken.
    readers = readers_;
  }
  for (const std::uint64_t reader : readers) wake_(reader);
}

void FreshEncoding::Append(std::span<const std::uint8_t> blocks) {
  {
    const std::lock_guard lock(mutex_);
    blocks_->insert(blocks_->end(), blocks.begin(), blocks.end());
  }
  WakeReaders();
}

void FreshEncoding::Finish() {
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  WakeReaders();
}

void FreshEncoding::Fail() {
  {
    const std::lock_guard lock(mutex_);
    failed_ = true;
  }
  WakeReaders();
}

void FreshEncoding::Join(std::uint64_t reader) {
  const std::lock_guard lock(mutex_);
  readers_.push_back(reader);
}

std::size_t FreshEncoding::Leave(std::uint64_t reader) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find(readers_.begin(), readers_.end(), reader);
  if (found != readers_.end()) readers_.erase(found);
  // abandoned_ stays set, so a reader joining later does not revive the encoding.
  if (readers_.empty() && workers_) abandoned_ = true;
  return readers_.size();
}

FreshEncoding::Progress FreshEncoding::Read(std::uint64_t offset, std::size_t want, std::vector<std::uint8_t>& out) {
  const std::lock_guard lock(mutex_);
  // With blocks of 17 and 27 bytes, offset 0 and want 1 give the whole first 17; offset 17 and
  // want 100 give the other 27. Stepping by at least 1 keeps the loop moving on a zero length
  // byte.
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
  // Reached only once the blocks made so far are read, so those from before a failure still go
  // out.
  if (failed_) return Progress::Failed;
  return done_ ? Progress::Done : Progress::Waiting;
}

std::shared_ptr<const std::vector<std::uint8_t>> FreshEncoding::Blocks() const {
  const std::lock_guard lock(mutex_);
  return blocks_;
}

}  // namespace packageserver
