#pragma once

// The extraction worker of a CD install: on a thread of its own it unpacks
// every zip archive of the disc's "packages" folder into the install
// directory and tells its owner (the download dialog) how it goes.
//
// Notifications. Each one is handed to the owner's thread and the worker
// waits until the owner has handled it. The worker calls wake (on its own
// thread) when a notification is waiting; the owner then calls
// HandlePendingNotification on its own thread, which runs handler there.
// With Qt, wake queues a call into the dialog's event loop:
//
//   auto wake = [dialog] {
//     QMetaObject::invokeMethod(dialog, [dialog] { dialog->OnUnzipWake(); },
//                               Qt::QueuedConnection);
//   };
//
// where OnUnzipWake calls HandlePendingNotification on the dialog's worker,
// if it still has one (a wake may arrive after the notification was handled
// by Stop, and then finds nothing to do). An owner without an event loop may
// simply call HandlePendingNotification from time to time instead.
//
// Stopping. Stop (also run by the destructor) asks the worker to stop before
// its next archive, keeps handling notifications while it waits, and joins
// the thread. A worker still busy with one archive when the stop has waited
// the stop bound gives that archive up before its next read: the next
// central-directory record or the next 32 KiB piece. Files are opened
// without waiting (a pipe or device in the way fails at once). What the
// bound cannot cover is one read or write the kernel itself does not return
// from, such as a drive retrying a damaged disc or a hung network mount:
// Stop then waits until that call returns, since a thread here is never
// killed or left running. Once Stop has returned the worker writes nothing
// more, so the owner may touch the install directory again.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "install/platform/InstallRoot.h"

namespace install {

// What the worker reports, numbered as the dialog's user messages 1 to 4.
enum class UnzipMessage {
  MsgProgress = 1,   // one archive unpacked; bytes is its size
  MsgFatal = 2,      // unpacking failed; text is the message to show
  MsgTotalSize = 3,  // bytes is the total size of all archives, sent first
  MsgPhaseDone = 4,  // every archive unpacked
};

struct UnzipNotification {
  UnzipMessage message = UnzipMessage::MsgPhaseDone;
  std::uint64_t bytes = 0;  // MsgProgress and MsgTotalSize
  std::string text;         // MsgFatal
};

struct UnzipWorkerOptions {
  // The running installer's file; the archives lie in "packages" beside
  // its folder. Empty: this program's own path.
  std::filesystem::path installerPath;
  // How long Stop lets the archive in hand go on before it is given up.
  std::chrono::milliseconds stopBound{10'000};
};

class UnzipWorker {
 public:
  // Runs on the owner's thread, from HandlePendingNotification or Stop. It
  // must not call Stop or destroy the worker; defer that to a later turn of
  // the owner's loop.
  using Handler = std::function<void(const UnzipNotification&)>;
  // Runs on the worker's thread when a notification is waiting. May be empty.
  using Wake = std::function<void()>;

  // Starts the worker at once, unpacking into destination. When the thread
  // cannot be started, handler receives MsgFatal "Could not begin copying
  // files." directly, before the constructor returns.
  UnzipWorker(InstallRoot destination, Handler handler, Wake wake,
              UnzipWorkerOptions options = {});
  UnzipWorker(const UnzipWorker&) = delete;
  UnzipWorker& operator=(const UnzipWorker&) = delete;

  // Stops the worker (see Stop).
  ~UnzipWorker();

  // On the owner's thread: hands the waiting notification, if any, to the
  // handler and lets the worker go on. Returns true when one was handled.
  bool HandlePendingNotification();

  // On the owner's thread: asks the worker to stop before its next archive,
  // handles its notifications meanwhile, gives up the archive in hand after
  // the stop bound, and returns once the thread has ended. A worker that has
  // already ended is only joined. Safe to call more than once.
  void Stop();

 private:
  // The thread's body.
  void Run();
  // Unpacks the archives and sends the notifications.
  void ExtractAll();
  // Hands a notification to the owner and waits until it was handled.
  void Notify(UnzipNotification notification);

  const InstallRoot destination_;              // the install directory
  const std::filesystem::path installerPath_;  // where the installer runs from
  const std::chrono::milliseconds stopBound_;  // see UnzipWorkerOptions
  const Handler handler_;                      // the owner's handler
  const Wake wake_;                            // tells the owner to look

  std::atomic<bool> stop_{false};     // stop before the next archive
  std::atomic<bool> abandon_{false};  // give up the archive in hand now

  std::mutex mutex_;                           // guards the members below
  std::condition_variable changed_;            // a notification or the end
  std::optional<UnzipNotification> pending_;   // waiting to be handled
  std::uint64_t posted_ = 0;                   // notifications sent so far
  std::uint64_t handled_ = 0;                  // notifications handled so far
  bool finished_ = false;                      // the thread's body has returned

  std::thread thread_;  // the worker; joined by Stop, never detached
};

}  // namespace install
