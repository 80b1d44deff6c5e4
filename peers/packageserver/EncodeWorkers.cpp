/*
 * Runs posted jobs on a fixed set of threads that share one queue under one mutex. Stopping wins
 * over waiting jobs.
 */
#include "peers/packageserver/EncodeWorkers.h"

#include <algorithm>

namespace packageserver {

EncodeWorkers::EncodeWorkers(std::size_t threads) {
  // hardware_concurrency may return 0 when the count is unknown; one worker still starts then.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

EncodeWorkers::~EncodeWorkers() {
  std::deque<std::function<void()>> dropped;  // freed outside the lock
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
  }
  posted_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void EncodeWorkers::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  posted_.notify_one();
}

void EncodeWorkers::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run with the mutex released, so other workers can take jobs and this one can call Post
    // without deadlock.
    job();
  }
}

}  // namespace packageserver
