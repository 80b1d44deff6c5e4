#include "install/packages/ChecksumsAhead.h"

#include <time.h>

#include <algorithm>

namespace install {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// File systems that keep whole seconds (or two, as FAT does) leave a file
// changed this long before the read with the stamp of one changed during it.
constexpr std::int64_t kCoarseStampMargin = 2 * kSecond;

// True when a file stamped so, read from start on, cannot be changed later
// without its stamp changing too: its last change is older than the clock's
// reading at the start, by more than the stamps' own granularity.
bool Settled(const FileStamp& stamp, std::int64_t start) {
  const bool wholeSeconds = stamp.modifiedNs % kSecond == 0 && stamp.changedNs % kSecond == 0;
  return stamp.changedNs + (wholeSeconds ? kCoarseStampMargin : 0) < start;
}

}  // namespace

std::int64_t ChecksumsAhead::CoarseRealTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

ChecksumsAhead::ChecksumsAhead(InstallRoot root, std::size_t filesAhead, std::size_t blockBudget, Clock now)
    : root_(std::move(root)), filesAhead_(std::max<std::size_t>(filesAhead, 1)), blockBudget_(blockBudget),
      now_(std::move(now)) {}

ChecksumsAhead::~ChecksumsAhead() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void ChecksumsAhead::Plan(std::vector<std::filesystem::path> names) {
  {
    const std::lock_guard lock(mutex_);
    const auto planned = [&names](const std::filesystem::path& name) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::erase_if(made_, [&](const Made& made) {
      if (planned(made.name)) return false;
      madeBlocks_ -= made.list->Count();
      return true;
    });
    if (making_ && !planned(*making_)) dropMaking_ = true;
    plan_.clear();
    for (auto& name : names) {
      const bool have = (making_ && *making_ == name && !dropMaking_) ||
                        std::any_of(made_.begin(), made_.end(), [&name](const Made& made) { return made.name == name; });
      if (!have) plan_.push_back(std::move(name));
    }
    if (!worker_.joinable() && !plan_.empty()) worker_ = std::thread([this] { Run(); });
  }
  wake_.notify_all();
  madeOne_.notify_all();
}

std::unique_ptr<ChecksumList> ChecksumsAhead::Take(const std::filesystem::path& name, const FileHandle* installed) {
  std::optional<Made> made;
  {
    std::unique_lock lock(mutex_);
    std::erase(plan_, name);
    // Made now, or by the worker: the worker's list is the sooner one.
    madeOne_.wait(lock, [&] { return !(making_ && *making_ == name && !dropMaking_); });
    const auto found = std::find_if(made_.begin(), made_.end(), [&name](const Made& m) { return m.name == name; });
    if (found != made_.end()) {
      made.emplace(std::move(*found));
      made_.erase(found);
      madeBlocks_ -= made->list->Count();
    }
  }
  wake_.notify_all();  // room for the next one
  if (!made || !installed) return nullptr;
  const std::optional<FileStamp> now = installed->Stamp();
  if (!now || *now != made->stamp) return nullptr;  // changed or replaced since it was read
  return std::move(made->list);
}

void ChecksumsAhead::WaitIdle() {
  std::unique_lock lock(mutex_);
  madeOne_.wait(lock, [this] { return !making_ && (plan_.empty() || !HasRoomLocked()); });
}

std::size_t ChecksumsAhead::Ready() const {
  const std::lock_guard lock(mutex_);
  return made_.size();
}

bool ChecksumsAhead::HasRoomLocked() const {
  const std::size_t held = made_.size() + (making_ ? 1 : 0);
  return held < filesAhead_ && (made_.empty() || madeBlocks_ < blockBudget_);
}

void ChecksumsAhead::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || (!plan_.empty() && HasRoomLocked()); });
    if (stop_) return;
    making_ = std::move(plan_.front());
    plan_.pop_front();
    dropMaking_ = false;
    const std::filesystem::path name = *making_;
    lock.unlock();
    // Asked without the lock now and then: a stale answer costs one more
    // question at most.
    std::optional<Made> made = MakeList(name, [this] {
      const std::lock_guard question(mutex_);
      return !stop_ && !dropMaking_;
    });
    lock.lock();
    if (made && !dropMaking_ && !stop_) {
      madeBlocks_ += made->list->Count();
      made_.push_back(std::move(*made));
    }
    making_.reset();
    dropMaking_ = false;
    madeOne_.notify_all();
  }
}

std::optional<ChecksumsAhead::Made> ChecksumsAhead::MakeList(const std::filesystem::path& name,
                                                             const std::function<bool()>& keepGoing) const {
  const std::int64_t start = now_();
  auto file = OpenFileBelow(root_, name, FileMode::Read);
  if (!file) return std::nullopt;  // missing now: the request looks again
  const std::optional<FileStamp> before = file->Stamp();
  if (!before || !Settled(*before, start)) return std::nullopt;
  std::unique_ptr<ChecksumList> list = BuildChecksumList(std::move(file), keepGoing);
  if (!list) return std::nullopt;
  // Opened again by name: a file renamed into its place meanwhile shows too.
  const auto again = OpenFileBelow(root_, name, FileMode::Read);
  const std::optional<FileStamp> after = again ? again->Stamp() : std::nullopt;
  if (after != before) return std::nullopt;
  return Made{name, std::move(list), *before};
}

}  // namespace install
