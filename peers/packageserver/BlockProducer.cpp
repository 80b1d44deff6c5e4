#include "peers/packageserver/BlockProducer.h"

#include <algorithm>

namespace packageserver {

std::shared_ptr<BlockProducer> BlockProducer::Start(std::unique_ptr<FileStream> stream, std::size_t step,
                                                    std::uint64_t limit, EncodeWorkers& workers,
                                                    std::function<void()> ready) {
  auto producer = std::make_shared<BlockProducer>(std::move(stream), step, limit, workers, std::move(ready));
  const std::lock_guard lock(producer->mutex_);
  producer->ScheduleLocked();
  return producer;
}

BlockProducer::BlockProducer(std::unique_ptr<FileStream> stream, std::size_t step, std::uint64_t limit,
                             EncodeWorkers& workers, std::function<void()> ready)
    : step_(step),
      limit_(limit),
      workers_(workers),
      ready_(std::move(ready)),
      stream_(std::move(stream)),
      want_(std::min(step, kFirstStep)) {
  stream_->ScanElsewhere();
}

bool BlockProducer::Take(std::vector<std::uint8_t>* chunk) {
  const std::lock_guard lock(mutex_);
  if (made_.empty()) return false;
  *chunk = std::move(made_.front());
  made_.pop_front();
  madeBytes_ -= chunk->size();
  ScheduleLocked();
  return true;
}

BlockProducer::End BlockProducer::Ended() const {
  const std::lock_guard lock(mutex_);
  return made_.empty() ? end_ : End::None;
}

void BlockProducer::Cancel() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  made_.clear();
  madeBytes_ = 0;
}

std::size_t BlockProducer::Waiting() const {
  const std::lock_guard lock(mutex_);
  return madeBytes_;
}

bool BlockProducer::Turning() const {
  const std::lock_guard lock(mutex_);
  return turning_;
}

void BlockProducer::ScheduleLocked() {
  if (cancelled_ || end_ != End::None || !stream_) return;
  if (!scanning_ && !scanOver_ && stream_->ScannedAhead() < kScanAhead) {
    scanning_ = true;
    workers_.Post([self = shared_from_this()] { self->ScanTurn(); });
  }
  if (!turning_ && madeBytes_ < kAhead && (!starved_ || scanOver_ || stream_->ScannedAhead() > 0)) {
    turning_ = true;
    workers_.Post([self = shared_from_this()] { self->Turn(); });
  }
}

void BlockProducer::ReleaseLocked() {
  if ((cancelled_ || end_ != End::None) && !turning_ && !scanning_) stream_.reset();
}

void BlockProducer::ScanTurn() {
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_ || end_ != End::None) {
      scanning_ = false;
      ReleaseLocked();
      return;
    }
  }
  // Only this turn scans: no other scan turn is posted while it runs.
  const bool more = stream_->Scan();
  const std::lock_guard lock(mutex_);
  scanning_ = false;
  scanOver_ = !more;
  ScheduleLocked();
  ReleaseLocked();
}

void BlockProducer::Turn() {
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_) {
      turning_ = false;
      ReleaseLocked();
      return;
    }
  }
  // Only this turn encodes: no other encode turn is posted while it runs.
  std::vector<std::uint8_t> chunk;
  chunk.reserve(want_ + 512);
  stream_->Produce(chunk, want_, limit_);
  want_ = std::min(step_, 2 * want_);
  End end = End::None;
  const bool starved = stream_->Starved();
  if (stream_->Failed()) {
    end = End::Failed;
  } else if (stream_->Done()) {
    end = End::Done;
  } else if (chunk.empty() && !starved) {
    end = End::Cut;  // the limit: nothing more may be made
  }
  bool tell = false;
  {
    const std::lock_guard lock(mutex_);
    turning_ = false;
    starved_ = starved;
    if (cancelled_) {
      ReleaseLocked();
      return;
    }
    if (!chunk.empty()) {
      tell = made_.empty();
      madeBytes_ += chunk.size();
      made_.push_back(std::move(chunk));
    }
    if (end != End::None) {
      end_ = end;
      tell = true;
    }
    ScheduleLocked();
    ReleaseLocked();  // once it ended, its encoder goes back to the pool
  }
  if (tell) ready_();
}

}  // namespace packageserver
