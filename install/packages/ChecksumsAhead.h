#pragma once

// Checksum lists of installed files, made on a worker thread ahead of the
// file requests that send them, so that the request for the next file can
// go out the moment the current one ends instead of after the installed
// copy was read and hashed.
//
// A list made ahead is handed out only while the file is still exactly what
// was read: the same file (device and inode), size and change times as when
// the worker read it, and changed before the worker began reading (a change
// in the same tick of the file system's clock could leave the stamps
// equal). Anything else gives no list, and the caller makes it from the file
// as it is at its request, as it would without this helper.
//
// Memory stays bounded: at most a few lists wait made, and beyond the first
// of them only while they hold fewer than a budget of blocks.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "install/packages/ChecksumList.h"
#include "install/packages/FileHandle.h"
#include "install/platform/InstallRoot.h"

namespace install {

class ChecksumsAhead {
 public:
  // The real time in nanoseconds as the file system stamps changes with it:
  // the kernel's coarse clock. Tests hand in their own.
  using Clock = std::function<std::int64_t()>;
  static std::int64_t CoarseRealTime();

  // Lists of files below root. At most filesAhead lists wait made or in the
  // making; a second or later one is begun only while those made hold fewer
  // than blockBudget blocks.
  explicit ChecksumsAhead(InstallRoot root, std::size_t filesAhead = 4, std::size_t blockBudget = 32 * 1024,
                          Clock now = CoarseRealTime);
  // Stops the worker at its next question (every few hundred blocks) and
  // joins it.
  ~ChecksumsAhead();
  ChecksumsAhead(const ChecksumsAhead&) = delete;
  ChecksumsAhead& operator=(const ChecksumsAhead&) = delete;

  // The files (relative below root) whose lists are wanted next, in the
  // order they will be asked for; replaces the plan before. Lists made or in
  // the making for files outside it are dropped. An empty plan drops all.
  void Plan(std::vector<std::filesystem::path> names);

  // The list of name made ahead, when installed (the installed copy just
  // opened for the request, or none when it is missing) is still the file
  // that was read; waits while the worker is making it. None otherwise:
  // the caller makes the list from installed. name leaves the plan.
  std::unique_ptr<ChecksumList> Take(const std::filesystem::path& name, const FileHandle* installed);

  // Waits until the worker has nothing left it may do (for tests).
  void WaitIdle();
  // Lists made and waiting (for tests).
  std::size_t Ready() const;

 private:
  // A list made ahead, with the stamp of the file it was made of.
  struct Made {
    std::filesystem::path name;
    std::unique_ptr<ChecksumList> list;
    FileStamp stamp;
  };

  // The worker: makes the planned lists while there is room.
  void Run();
  // The list of name, when the file stayed unchanged and settled while it
  // was read; none otherwise. keepGoing says false once it is not wanted.
  std::optional<Made> MakeList(const std::filesystem::path& name, const std::function<bool()>& keepGoing) const;
  // Room for one more list (mutex_ held).
  bool HasRoomLocked() const;

  const InstallRoot root_;           // shared with the transfer; thread-safe
  const std::size_t filesAhead_;
  const std::size_t blockBudget_;
  const Clock now_;

  mutable std::mutex mutex_;          // guards everything below
  std::condition_variable wake_;      // the worker: plan, room or stop changed
  std::condition_variable madeOne_;   // Take and WaitIdle: a list was finished or dropped
  std::deque<std::filesystem::path> plan_;    // not begun yet, in order
  std::optional<std::filesystem::path> making_;  // the list under way
  bool dropMaking_ = false;          // the list under way is not wanted any more
  std::vector<Made> made_;           // made, not taken
  std::size_t madeBlocks_ = 0;       // blocks of the lists in made_
  bool stop_ = false;
  std::thread worker_;               // started with the first plan
};

}  // namespace install
