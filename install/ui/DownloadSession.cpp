/*
 * Runs one installation as a state machine over phase_: locate a server, get the game information,
 * get the packages, or, from a CD, only extract. PhaseComplete moves on to the next phase,
 * ScheduleRetry starts a countdown that ends in RetryNow entering the same phase again, and Fail
 * parks the session in the Failed phase. The unzip worker's notifications reach the session
 * through queued calls on context_, so phase changes from extraction happen on that object's
 * thread. After the last phase the staging folder is merged and the package list written before
 * Finish reports the result to the view.
 */
#include "install/ui/DownloadSession.h"

#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "install/state/InstallerState.h"
#include "install/platform/Drives.h"
#include "install/packages/StagingMerge.h"
#include "install/resources/StringTable.h"
#include "install/ui/LocatorListText.h"
#include "install/ui/PackageList.h"

namespace install {
namespace {

namespace ids = download_controls;

constexpr int kRetryCountdown = 15;  // seconds shown before a retry
constexpr int kRetriesPerPhase = 8;  // the ninth failure of a phase is final

constexpr char kOutOfMemory[] = "Out of Memory.  Please reboot and try again.";
constexpr char kErrorInstalling[] = "Error installing files.";
constexpr char kRetryFailed[] = "Retry failed";
// The status line while the user has paused the download.
constexpr char kPaused[] = "Download paused.";

// The format must hold exactly one conversion, for an unsigned long long; text past 63 characters
// is cut off.
std::string Printf(const char* format, unsigned long long value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Counts from its own first call on a steady clock, so setting the system time cannot bend the
// speed or the remaining time. The first call returns about 0, which DownloadProgress accepts as a
// real start, since only negative values mean no clock.
std::int64_t MillisecondsSinceStart() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The initialisers build on each other: installPath_ reads the options after the move, and root_
// reads installPath_. Members are initialised in declaration order, so the class must keep
// declaring them in this order. root_ can end up empty for an unusable path, which is why each
// user of it tests it first.
DownloadSession::DownloadSession(DownloadView& view, bool resume, Options options)
    : view_(view),
      options_(std::move(options)),
      installPath_(options_.installPath.empty() ? std::filesystem::path(Installer().installPath)
                                                : options_.installPath),
      root_(InstallRoot::FromPath(installPath_)),
      resume_(resume) {
  locatorServers_ = options_.locators ? *options_.locators
                                      : ParseLocatorList(LoadStringOrEmpty(strings::kLocatorAddresses),
                                                         LoadStringOrEmpty(strings::kLocatorPorts));
  retryTimer_.setInterval(options_.retryTick);
  // With context_ as the receiver, Qt drops the connection when that object is destroyed, so no
  // tick can reach a session whose context is gone.
  QObject::connect(&retryTimer_, &QTimer::timeout, &context_, [this] { RetryTick(); });
}

DownloadSession::~DownloadSession() { Destroy(); }

void DownloadSession::Start() {
  // Decided once, before the first phase. The download phases' start methods return at once in CD
  // mode, so this flag keeps the two paths apart.
  cdMode_ = options_.runningFromCdRom ? options_.runningFromCdRom() : IsRunningFromCdRom();
  if (cdMode_) {
    StartExtraction();
  } else {
    StartLocate();
  }
}

// Stops all activity but keeps the objects. Stopping the timer matters too, as a pending tick
// could otherwise enter a phase again and reconnect.
void DownloadSession::Close() {
  CloseNetwork();
  StopExtraction();
  retryTimer_.stop();
}

void DownloadSession::Destroy() {
  Close();
  locator_.reset();
  client_.reset();
}

// Every time given to progress_ comes from here, so an injected clock must count milliseconds on
// one continuous scale.
std::int64_t DownloadSession::Now() const { return options_.clock ? options_.clock() : MillisecondsSinceStart(); }

int DownloadSession::retries() const {
  switch (phase_) {
    case DownloadPhase::LocateServer: return locateRetries_;
    case DownloadPhase::GameInformation: return gameInformationRetries_;
    case DownloadPhase::Packages: return packageRetries_;
    default: return 0;
  }
}

void DownloadSession::ClearAmounts() {
  view_.ShowText(ids::kTotal, "");
  view_.ShowText(ids::kAmount, "");
  view_.ShowText(ids::kTime, "");
}

std::string DownloadSession::StartText(const char* usual) const {
  // All three counters must be 0: once any phase has scheduled a retry, later phases show their
  // usual text as well, even in a resumed installation.
  const bool firstAttempt = locateRetries_ == 0 && gameInformationRetries_ == 0 && packageRetries_ == 0;
  return resume_ && firstAttempt ? "Resuming previous installation..." : usual;
}

void DownloadSession::ShowStatus(const std::string& text) {
  // Remembered so that TogglePause can put the phase's own status back after a pause.
  status_ = text;
  view_.ShowText(ids::kStatus, text);
}

// ---- Phases ----

void DownloadSession::StartLocate() {
  if (cdMode_) return;
  phase_ = DownloadPhase::LocateServer;
  ShowStatus(StartText("Locating casino server..."));
  view_.ShowPauseText("Pause");
  view_.EnablePause(false);
  ClearAmounts();
  view_.ShowText(ids::kTimeLabel, "Remaining Time:");
  view_.ShowText(ids::kAmountLabel, "Downloaded:");
  view_.Entered(phase_);
  // Comes last because a failed creation calls Fail at once, and its texts must not be overwritten
  // by those of the phase start.
  StartLocator();
}

void DownloadSession::StartGameInformation() {
  if (cdMode_) return;
  phase_ = DownloadPhase::GameInformation;
  ShowStatus(StartText("Connecting to server..."));
  view_.ShowPauseText("Pause");
  view_.EnablePause(false);
  ClearAmounts();
  view_.ShowText(ids::kTimeLabel, "Remaining Time:");
  view_.ShowText(ids::kAmountLabel, "Downloaded:");
  // The two arrays are walked by one index, so kDownloadPackageNames needs an entry for each
  // element of packages_.
  for (std::size_t i = 0; i < packages_.size(); ++i) packages_[i].SetName(std::string(kDownloadPackageNames[i]));
  view_.Entered(phase_);
  StartPackageClient();
}

void DownloadSession::StartPackages() {
  if (cdMode_) return;
  phase_ = DownloadPhase::Packages;
  // Summed again on every entry, retries included. StartPhase then sets the done count back to 0,
  // so a retried phase counts from the beginning against this total.
  std::uint64_t total = 0;
  for (const Package& package : packages_) total += package.Size();
  progress_.StartPhase(total, Now());
  view_.EnablePause(true);
  view_.MakePauseDefault();
  view_.ShowPauseText("Pause");
  ShowStatus("Downloading files...");
  view_.ShowText(ids::kTotal, Printf("of %llu KB", total / 1024));
  view_.ShowText(ids::kAmount, "0 KB");
  view_.ShowText(ids::kTimeLabel, "Remaining Time:");
  view_.ShowText(ids::kTime, "");
  view_.ShowText(ids::kAmountLabel, "Downloaded:");
  view_.ShowPercent(0);
  // What was just shown, so the next Add reports a change from it.
  progress_.ShownKilobytes(0);
  progress_.ShownPercent(0);
  view_.Entered(phase_);
  StartPackageClient();
}

void DownloadSession::StartExtraction() {
  phase_ = DownloadPhase::Extract;
  ShowStatus("Unzipping files...");
  ShowStatus("Extracting and copying files...");
  view_.EnablePause(false);
  view_.ShowText(ids::kTotal, "");
  view_.ShowText(ids::kAmount, "0 KB");
  view_.ShowText(ids::kTimeLabel, "Remaining Time:");
  view_.ShowText(ids::kTime, "");
  view_.ShowText(ids::kAmountLabel, "Extracted:");
  view_.ShowPercent(0);
  // The total is unknown until the worker sends MsgTotalSize. With 0 the kilobytes already move
  // while the bar stays at 0.
  progress_.StartPhase(0, Now());
  progress_.ShownKilobytes(0);
  progress_.ShownPercent(0);
  view_.Entered(phase_);

  // An earlier worker must be stopped before it is released and replaced, so that two never work
  // on the same root.
  StopExtraction();
  auto wake = [this] {
    // On the worker's thread: the notification is handled on this thread.
    // The context outlives the worker (Close joins it first).
    QMetaObject::invokeMethod(
        &context_, [this] { if (worker_) worker_->HandlePendingNotification(); }, Qt::QueuedConnection);
  };
  worker_.reset();
  if (!root_) {
    Fail(kErrorInstalling);  // an install path that is not absolute and normal
    return;
  }
  // The non-throwing new turns a lack of memory into a null pointer, which the next test reports
  // as a failed phase instead of an exception.
  worker_.reset(new (std::nothrow) UnzipWorker(
      *root_, [this](const UnzipNotification& notification) { OnUnzipNotification(notification); },
      std::move(wake), options_.unzip));
  if (!worker_) Fail(kOutOfMemory);
}

void DownloadSession::OnUnzipNotification(const UnzipNotification& notification) {
  switch (notification.message) {
    case UnzipMessage::MsgProgress:
      // These bytes are an increment, because Add sums them up, whereas MsgTotalSize below carries
      // the whole amount in the same field.
      AddProgress(static_cast<std::int64_t>(notification.bytes));
      break;
    case UnzipMessage::MsgFatal:
      Fail(notification.text);
      break;
    case UnzipMessage::MsgTotalSize:
      progress_.SetTotal(notification.bytes);
      view_.ShowText(ids::kTotal, Printf("of %llu KB", notification.bytes / 1024));
      break;
    case UnzipMessage::MsgPhaseDone:
      // The worker writes nothing after this; it is joined before the
      // package list is written (the handler itself may not stop it).
      QMetaObject::invokeMethod(
          &context_,
          [this] {
            // Stop may have finished the session after this call was queued; going on would report
            // a second result.
            if (over_) return;
            StopExtraction();
            PhaseComplete();
          },
          Qt::QueuedConnection);
      break;
  }
}

void DownloadSession::StopExtraction() {
  if (worker_) worker_->Stop();
}

// Advances the session once the current phase has done its work. The download chain runs
// LocateServer, GameInformation, Packages; Extract stands alone, and both end in writing the
// package list. A completion that arrives after Fail is ignored, so a failed session cannot move
// on.
void DownloadSession::PhaseComplete() {
  switch (phase_) {
    case DownloadPhase::LocateServer:
      StartGameInformation();
      break;
    case DownloadPhase::GameInformation:
      StartPackages();
      break;
    case DownloadPhase::Packages:
    case DownloadPhase::Extract: {
      view_.ShowPercent(100);
      view_.EnablePause(false);
      const bool listed = phase_ == DownloadPhase::Packages ? FinishDownloadInstall() : FinishCdInstall();
      if (listed) {
        Finish(0);
      } else {
        Fail(kErrorInstalling);
      }
      break;
    }
    case DownloadPhase::Failed:
      break;
    case DownloadPhase::None:
      Finish(0);
      break;
  }
}

// Handles a failed attempt in one of the three download phases, each with its own counter and
// final text. Extraction has no retries and ends in Fail. phase_ is left unchanged during the
// countdown, because RetryNow uses it to choose what to start again.
void DownloadSession::ScheduleRetry(const std::string& text) {
  int* counter = nullptr;
  const char* finalText = nullptr;
  switch (phase_) {
    case DownloadPhase::LocateServer:
      counter = &locateRetries_;
      finalText = "Could not locate casino server.";
      break;
    case DownloadPhase::GameInformation:
      counter = &gameInformationRetries_;
      finalText = "Could not download game information.";
      break;
    case DownloadPhase::Packages:
      counter = &packageRetries_;
      finalText = "Could not download game packages.";
      break;
    default:
      Fail(kRetryFailed);
      return;
  }
  // Counts first, then compares: failures 1 to 8 schedule a retry, and the ninth makes the counter
  // 9 and ends the phase.
  if (++*counter > kRetriesPerPhase) {
    // Which locators were asked, on a line of its own.
    if (phase_ == DownloadPhase::LocateServer) {
      Fail(std::string(finalText) + "\r\nLocators tried: " + ServerListText(locatorServers_, kLocatorPortOffset));
    } else {
      Fail(finalText);
    }
    return;
  }
  countdown_ = kRetryCountdown;
  view_.ShowText(ids::kTime, Printf("%llu seconds", kRetryCountdown));
  ShowStatus(text);
  // The amount and time fields are borrowed for the retry number and the countdown; the phase's
  // start method restores their labels.
  view_.ShowText(ids::kAmount, Printf("%llu      ", static_cast<unsigned long long>(*counter)));
  view_.ShowText(ids::kTotal, "");
  view_.ShowText(ids::kAmountLabel, "Retries:");
  view_.ShowText(ids::kTimeLabel, "Automatic Retry in: ");
  view_.EnablePause(true);
  view_.MakePauseDefault();
  view_.ShowPauseText("Retry Now");
  view_.RetryScheduled(text, *counter, kRetriesPerPhase, kRetryCountdown);
  retryTimer_.start();
}

void DownloadSession::RetryTick() {
  // The zero is shown for one full tick before the retry: from 15, fifteen ticks count down to 0
  // and the sixteenth calls RetryNow.
  if (countdown_ <= 0) {
    RetryNow();
    return;
  }
  --countdown_;
  view_.ShowText(ids::kTime, Printf("%llu seconds", static_cast<unsigned long long>(countdown_)));
  view_.CountdownShown(countdown_);
}

// Enters the current phase again, after the countdown or earlier on request. The timer stops first
// so that no further tick starts a second attempt, and the staging folder is merged before new
// work begins. A pause is lifted in the clock, the flag and the client alike, or the new attempt
// would begin with them disagreeing.
void DownloadSession::RetryNow() {
  retryTimer_.stop();
  countdown_ = 0;
  progress_.ForgetRemaining();
  if (root_) MergeStagingFolder(*root_);
  if (paused_) progress_.ResumeClock(Now());
  paused_ = false;
  if (client_) client_->SetPaused(false);  // the next connection reads at once
  switch (phase_) {
    case DownloadPhase::LocateServer:
      StartLocate();
      break;
    case DownloadPhase::GameInformation:
      StartGameInformation();
      break;
    case DownloadPhase::Packages:
      StartPackages();
      break;
    default:
      Fail(kRetryFailed);
      break;
  }
}

// Ends the current phase for good, but not the session: over_ stays unset and the view gets
// Failed, not Finished. Once phase_ is Failed, TogglePause and PhaseComplete do nothing.
void DownloadSession::Fail(const std::string& text) {
  // A countdown still running would only restart a failed phase.
  retryTimer_.stop();
  countdown_ = 0;
  ShowStatus(text);
  view_.ShowText(ids::kAmount, "");
  view_.ShowText(ids::kTotal, "");
  view_.ShowText(ids::kTime, "");
  phase_ = DownloadPhase::Failed;
  view_.EnablePause(false);
  view_.Failed(text);
}

void DownloadSession::AddProgress(std::int64_t bytes) {
  // Also called with a count of 0 this refreshes the time label, since the estimate depends on the
  // clock as well as the bytes.
  const ProgressUpdate update = progress_.Add(bytes, Now());
  if (update.remaining) view_.ShowText(ids::kTime, *update.remaining);
  if (update.kilobytes) view_.ShowText(ids::kAmount, *update.kilobytes);
  if (update.percent) view_.ShowPercent(*update.percent);
  view_.Progressed(progress_);
}

void DownloadSession::TogglePause() {
  // Only these two phases run the package client, which is what a pause holds back.
  if (phase_ != DownloadPhase::GameInformation && phase_ != DownloadPhase::Packages) return;
  paused_ = !paused_;
  if (client_) client_->SetPaused(paused_);
  view_.ShowPauseText(paused_ ? "Unpause" : "Pause");
  // A paused download says so, and shows no remaining time while its clock
  // stands still; unpaused, the status the phase had comes back.
  if (paused_) {
    progress_.PauseClock(Now());
    // Must be saved before ShowStatus, which overwrites status_ with the pause text.
    statusBeforePause_ = status_;
    ShowStatus(kPaused);
    view_.ShowText(ids::kTime, "");
  } else {
    progress_.ResumeClock(Now());
    ShowStatus(statusBeforePause_);
  }
}

// Ends the run at the user's request. The client and the worker are stopped before the staging
// folder is touched, so that neither writes into it while it is merged or deleted. Answer 2 merges
// what has arrived; every other answer deletes it.
void DownloadSession::Stop(int answer) {
  retryTimer_.stop();
  if (client_) client_->Abort();
  StopExtraction();
  // Without a root nothing was written: there is nothing to merge or delete.
  if (root_ && answer == 2) {
    MergeStagingFolder(*root_);
  } else if (root_) {
    // "delete any downloaded files": the staging folder goes now, whether
    // or not the install folder is deleted after the run.
    root_->DeleteTree(kPatchFolderName);
  }
  Finish(answer);
}

void DownloadSession::Finish(int result) {
  // Set before the view is told, so a completion still in the queue sees that the session has
  // ended.
  over_ = true;
  view_.Finished(result);
}

// ---- Files ----

bool DownloadSession::FinishDownloadInstall() {
  if (!root_) return false;
  // The merge goes first, so that the packages are loaded from the install folder with the new
  // files in place.
  MergeStagingFolder(*root_);
  std::vector<Package*> list;
  for (Package& package : packages_) {
    LoadInstalledPackage(*root_, package);
    list.push_back(&package);
  }
  LinkInstalled(list);
  return WritePackageList(*root_, {list.begin(), list.end()});
}

bool DownloadSession::FinishCdInstall() {
  if (!root_) return false;
  MergeStagingFolder(*root_);
  // CD mode skips the phase that names packages_, so a local set is built from the CD names. The
  // list holds pointers into this array, which therefore has to live until WritePackageList
  // returns.
  std::array<Package, kCdPackageNames.size()> packages;
  std::vector<Package*> list;
  for (std::size_t i = 0; i < packages.size(); ++i) {
    packages[i].SetName(std::string(kCdPackageNames[i]));
    LoadInstalledPackage(*root_, packages[i]);
    list.push_back(&packages[i]);
  }
  LinkInstalled(list);
  return WritePackageList(*root_, {list.begin(), list.end()});
}

// ---- Network ----

void DownloadSession::StartLocator() {
  // With the network switched off the phase is still entered and shown, but nothing is started
  // that could complete it.
  if (!options_.network) return;
  if (locator_) {
    // A retry reuses the locator: its old connection is dropped before Start. The reply timeout is
    // set only on creation and is not applied again.
    locator_->Disconnect();
  } else {
    locator_.reset(new (std::nothrow) ServerLocator(locatorServers_, casinoServers_, Installer().brandName, *this));
    if (locator_ && options_.serverTimeout) locator_->SetReplyTimeout(*options_.serverTimeout);
  }
  if (!locator_) {
    Fail(kOutOfMemory);
    return;
  }
  locator_->Start();
}

void DownloadSession::StartPackageClient() {
  if (!options_.network) return;
  // The locator's work is done; the object lives on with the session.
  if (locator_) locator_->Disconnect();
  // Only the game information phase creates the client. The packages phase takes over the same
  // object after a Disconnect, and if there is none it ends in the failure below.
  if (phase_ == DownloadPhase::GameInformation) {
    if (client_) {
      client_->Disconnect();
    } else {
      if (!root_) {
        Fail(kErrorInstalling);  // an install path that is not absolute and normal
        return;
      }
      client_.reset(new (std::nothrow) PackageClient(casinoServers_, packages_, *root_, *this));
      if (client_ && options_.serverTimeout) client_->SetStallTimeout(*options_.serverTimeout);
    }
  } else if (client_) {
    client_->Disconnect();
  }
  if (!client_) {
    Fail(kOutOfMemory);
    return;
  }
  client_->Start();
}

// Disconnects without releasing, so either object can be started again; Destroy is what frees
// them.
void DownloadSession::CloseNetwork() {
  if (locator_) locator_->Disconnect();
  if (client_) client_->Disconnect();
}

}  // namespace install
