/*
 * Runs a stream as a chain of short worker turns, each posting the next while there is room. Turn
 * makes a chunk outside the lock and queues it under the lock; Take removes it and restarts a
 * chain that stopped because enough bytes waited. The turning_ flag admits one turn at a time,
 * which is why stream_ and want_ need no mutex during a turn.
 */
#include "peers/packageserver/BlockProducer.h"

#include <algorithm>

namespace packageserver {

std::shared_ptr<BlockProducer> BlockProducer::Start(std::unique_ptr<FileStream> stream, std::size_t step,
                                                    std::uint64_t limit, EncodeWorkers& workers,
                                                    std::function<void()> ready) {
  auto producer = std::make_shared<BlockProducer>(std::move(stream), step, limit, workers, std::move(ready));
  // Scheduling has to wait until make_shared has returned, because shared_from_this does not work
  // inside the constructor.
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
      want_(std::min(step, kFirstStep)) {}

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
  // The end is held back while chunks wait, so a reader that stops on it has not missed the last
  // bytes.
  return made_.empty() ? end_ : End::None;
}

void BlockProducer::Cancel() {
  const std::lock_guard lock(mutex_);
  cancelled_ = true;
  // The stream is left alone here, since a turn may be using it without the lock.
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
  if (turning_ || cancelled_ || end_ != End::None || madeBytes_ >= kAhead) return;
  turning_ = true;
  // The captured pointer keeps the producer alive until the turn has run, even if its user lets
  // go.
  workers_.Post([self = shared_from_this()] { self->Turn(); });
}

void BlockProducer::Turn() {
  {
    const std::lock_guard lock(mutex_);
    if (cancelled_) {
      turning_ = false;
      stream_.reset();
      return;
    }
  }
  // Only this turn touches the stream: no other is posted while it runs.
  std::vector<std::uint8_t> chunk;
  chunk.reserve(want_ + 512);
  stream_->Produce(chunk, want_, limit_);
  // With a step of 32 KiB the turns ask for 2, 4, 8, 16 and then 32 KiB.
  want_ = std::min(step_, 2 * want_);
  End end = End::None;
  if (stream_->Failed()) {
    end = End::Failed;
  } else if (stream_->Done()) {
    end = End::Done;
  } else if (chunk.empty()) {
    end = End::Cut;  // the limit: nothing more may be made
  }
  bool tell = false;
  {
    const std::lock_guard lock(mutex_);
    turning_ = false;
    if (cancelled_) {
      stream_.reset();
      return;
    }
    if (!chunk.empty()) {
      // Only the change from empty to non-empty is told, so a reader should call Take until it
      // returns false.
      tell = made_.empty();
      madeBytes_ += chunk.size();
      made_.push_back(std::move(chunk));
    }
    if (end != End::None) {
      end_ = end;
      stream_.reset();  // its encoder goes back to the pool now
      tell = true;
    }
    ScheduleLocked();
  }
  // Called after the lock is released, so that ready may itself call Take or Ended without a
  // deadlock.
  if (tell) ready_();
}

}  // namespace packageserver
