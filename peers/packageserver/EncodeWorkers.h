#pragma once

// The threads that encode the package server's data blocks, so that the
// event loop only moves bytes: one per core by default. Jobs run in the
// order they were posted; a job that wants more time posts itself again at
// the back of the line, so that every stream advances in turn and no client
// waits for another's whole file.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace packageserver {

class EncodeWorkers {
 public:
  // Starts threads workers (0: one per core).
  explicit EncodeWorkers(std::size_t threads = 0);
  // Lets the jobs running now end, drops the waiting ones and joins.
  ~EncodeWorkers();
  EncodeWorkers(const EncodeWorkers&) = delete;
  EncodeWorkers& operator=(const EncodeWorkers&) = delete;

  // Runs job on a worker after the jobs posted before it; dropped once the
  // workers are stopping. Callable from any thread, jobs included.
  void Post(std::function<void()> job);

  std::size_t Threads() const { return threads_.size(); }

 private:
  void Work();

  std::mutex mutex_;                         // guards jobs_ and stopping_
  std::condition_variable posted_;
  std::deque<std::function<void()>> jobs_;   // waiting, oldest first
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace packageserver
