#include "install/packages/UnzipWorker.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "install/packages/ExtractArchive.h"
#include "install/platform/AsciiCase.h"
#include "install/platform/ProgramPath.h"

namespace install {
namespace {

namespace fs = std::filesystem;

constexpr char kUnzipFailed[] = "Unzip failed.";
constexpr char kCouldNotBegin[] = "Could not begin copying files.";

// Names on a disc compare without regard to case, as they did on the
// platform the discs were made for: "PACKAGES" and "LOBBY.ZIP" count.
std::string Folded(std::string_view text) { return AsciiLower(text); }

struct Archive {
  fs::path path;
  std::uint64_t size = 0;
};

// The "packages" folder in parent; an exact spelling wins over others.
fs::path FindPackagesFolder(const fs::path& parent) {
  std::vector<fs::path> matches;
  std::error_code error;
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (Folded(name) == "packages" && it->is_directory(error)) matches.push_back(it->path());
  }
  if (matches.empty()) return {};
  std::sort(matches.begin(), matches.end());
  const auto exact = std::find_if(matches.begin(), matches.end(), [](const fs::path& path) {
    return path.filename() == "packages";
  });
  return exact != matches.end() ? *exact : matches.front();
}

// The "*.zip" files of folder (folders skipped), in name order as a disc
// lists them.
std::vector<Archive> ListArchives(const fs::path& folder) {
  std::vector<Archive> archives;
  if (folder.empty()) return archives;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() < 4 || Folded(name.substr(name.size() - 4)) != ".zip") continue;
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    const std::uintmax_t size = it->file_size(statError);
    archives.push_back({it->path(), statError ? 0 : static_cast<std::uint64_t>(size)});
  }
  std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
    const std::string foldedA = Folded(a.path.filename().string());
    const std::string foldedB = Folded(b.path.filename().string());
    return foldedA != foldedB ? foldedA < foldedB : a.path < b.path;
  });
  return archives;
}

}  // namespace

UnzipWorker::UnzipWorker(InstallRoot destination, Handler handler, Wake wake,
                         UnzipWorkerOptions options)
    : destination_(std::move(destination)),
      installerPath_(options.installerPath.empty() ? ProgramPath()
                                                   : std::move(options.installerPath)),
      stopBound_(options.stopBound),
      handler_(std::move(handler)),
      wake_(std::move(wake)) {
  try {
    thread_ = std::thread(&UnzipWorker::Run, this);
  } catch (const std::system_error&) {
    // Raised on the owner's own thread: no worker to wait for.
    if (handler_) handler_({UnzipMessage::MsgFatal, 0, kCouldNotBegin});
  }
}

UnzipWorker::~UnzipWorker() { Stop(); }

bool UnzipWorker::HandlePendingNotification() {
  std::unique_lock lock(mutex_);
  if (!pending_) return false;
  const UnzipNotification notification = std::move(*pending_);
  pending_.reset();
  lock.unlock();

  if (handler_) handler_(notification);

  lock.lock();
  ++handled_;
  changed_.notify_all();
  return true;
}

void UnzipWorker::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;

  // A worker waiting in a notification could never see the stop, so the
  // notifications are handled here until the thread has ended.
  const auto deadline = std::chrono::steady_clock::now() + stopBound_;
  const auto readyOrPending = [this] { return finished_ || pending_.has_value(); };
  std::unique_lock lock(mutex_);
  while (!finished_) {
    if (pending_) {
      lock.unlock();
      HandlePendingNotification();
      lock.lock();
    } else if (abandon_) {
      changed_.wait(lock, readyOrPending);
    } else if (!changed_.wait_until(lock, deadline, readyOrPending)) {
      abandon_ = true;  // the archive in hand has had its time
    }
  }
  lock.unlock();
  thread_.join();
}

void UnzipWorker::Run() {
  try {
    ExtractAll();
  } catch (const std::exception&) {
    // Out of memory or the like: the same outcome as a damaged archive.
    if (!abandon_) Notify({UnzipMessage::MsgFatal, 0, kUnzipFailed});
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void UnzipWorker::ExtractAll() {
  // The archives lie in "packages" in the folder above the installer's own.
  const fs::path discFolder = installerPath_.parent_path().parent_path();
  const std::vector<Archive> archives = ListArchives(FindPackagesFolder(discFolder));

  std::uint64_t total = 0;
  for (const Archive& archive : archives) total += archive.size;
  Notify({UnzipMessage::MsgTotalSize, total, {}});

  for (const Archive& archive : archives) {
    if (stop_) return;  // an archive once begun is finished
    const bool extracted = ExtractArchive(archive.path, destination_, &abandon_);
    if (abandon_) return;
    if (!extracted) {
      Notify({UnzipMessage::MsgFatal, 0, kUnzipFailed});
      return;
    }
    Notify({UnzipMessage::MsgProgress, archive.size, {}});
  }
  Notify({UnzipMessage::MsgPhaseDone, 0, {}});
}

void UnzipWorker::Notify(UnzipNotification notification) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(notification);
  const std::uint64_t ticket = ++posted_;
  changed_.notify_all();  // Stop may be waiting for it
  lock.unlock();

  if (wake_) wake_();

  lock.lock();
  changed_.wait(lock, [&] { return handled_ >= ticket; });
}

}  // namespace install
