#pragma once

// A whole download run without its window: the phases (LocateServer,
// GameInformation, Packages, or Extract in CD mode), the eight retries per
// phase with their 15-second countdown, pause, the progress figures and the
// files handed over at the end. The download dialog shows it in its
// controls; the unattended mode prints it on the terminal. Both drive the
// same session, so every rule of a run lives here once.
//
// QtCore only (timers and the owner thread's event loop): it runs under a
// QCoreApplication as well as under a QApplication.
//
// Use:
//
//   DownloadSession session(view, resume, options);
//   session.Start();           // the view hears every change
//   ...                        // the event loop runs until view.Finished(result)
//   session.Close();           // network closed, extraction worker joined

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "install/net/DownloadReport.h"
#include "install/net/PackageClient.h"
#include "install/net/ServerList.h"
#include "install/net/ServerLocator.h"
#include "install/packages/Package.h"
#include "install/packages/UnzipWorker.h"
#include "install/platform/InstallRoot.h"
#include "install/ui/DownloadProgress.h"

namespace install {

enum class DownloadPhase {
  None = 0,         // nothing started
  LocateServer = 1, // the locator client asks for the casino's servers
  GameInformation = 2,  // the package client fetches the packages' file lists
  Packages = 3,     // the package client downloads the files
  Extract = 4,      // CD mode: the extraction worker unpacks the archives
  Failed = 5,       // a final error is shown; only Cancel is left
};

// The download dialog's controls, by their template ids (also their object
// names). The session names what it shows by them.
namespace download_controls {
constexpr int kCancel = 2;
constexpr int kProgress = 1022;     // the bar, 0 to 100
constexpr int kStatus = 1023;       // the status line
constexpr int kTime = 1043;         // remaining time and speed, or the countdown
constexpr int kAmount = 1044;       // "%lu KB", or the retry count
constexpr int kTotal = 1045;        // "of %lu KB"
constexpr int kPause = 1046;        // "Pause", "Unpause" or "Retry Now"
constexpr int kAmountLabel = 1058;  // "Downloaded:", "Extracted:" or "Retries:"
constexpr int kTimeLabel = 1062;    // "Remaining Time:" or "Automatic Retry in: "
}  // namespace download_controls

// Where a session shows what it does. Every call comes on the session's
// thread, in the order the dialog's controls would change.
class DownloadView {
 public:
  virtual ~DownloadView() = default;

  // The label with template id `control` now reads `text`.
  virtual void ShowText(int control, const std::string& text) = 0;
  // The bar stands at `percent` (0 to 100).
  virtual void ShowPercent(int percent) = 0;
  // The Pause button's text, whether it can be pressed, and that it
  // becomes the default button (in place of Cancel).
  virtual void ShowPauseText(const std::string& text) = 0;
  virtual void EnablePause(bool enabled) = 0;
  virtual void MakePauseDefault() = 0;
  // The run is over: 0 installed, 1 cancelled, 2 resume later. The session
  // calls it once; its network and worker are stopped or stopping.
  virtual void Finished(int result) = 0;

  // What a view without the dialog's controls needs to hear; the dialog
  // shows all of it through the calls above already.

  // A phase starts (again, after a retry).
  virtual void Entered(DownloadPhase /*phase*/) {}
  // Failure `retry` of at most `limit` of the phase: `text`; the countdown
  // starts at `seconds`.
  virtual void RetryScheduled(const std::string& /*text*/, int /*retry*/, int /*limit*/, int /*seconds*/) {}
  // The countdown shows `seconds`.
  virtual void CountdownShown(int /*seconds*/) {}
  // A final failure; the run waits for Stop.
  virtual void Failed(const std::string& /*text*/) {}
  // Bytes were added to the current phase's count.
  virtual void Progressed(const DownloadProgress& /*progress*/) {}

 protected:
  DownloadView() = default;
};

class DownloadSession final : public DownloadReport {
 public:
  // What the install program leaves at its defaults and tests replace.
  struct Options {
    // The locator servers; none: string-table entries 1 and 2.
    std::optional<ServerList> locators;
    // The install folder; empty: the installer state's install path.
    std::filesystem::path installPath;
    // Milliseconds since the process started; empty: the steady clock.
    std::function<std::int64_t()> clock;
    // The retry countdown's step (one "second").
    std::chrono::milliseconds retryTick{1000};
    // Whether this is a CD install; empty: IsRunningFromCdRom.
    std::function<bool()> runningFromCdRom;
    // Where the extraction worker finds the disc (CD mode).
    UnzipWorkerOptions unzip;
    // How long a server may keep the installer waiting: the locator's
    // reply and the package server's next message; none: the clients' own.
    std::optional<std::chrono::milliseconds> serverTimeout;
    // False: no locator or package client is made, and the phases move
    // only through the four reports (tests of the dialog on its own).
    bool network = true;
  };

  // `resume` says the user resumes an install chosen to finish later; it
  // changes only the first status text. Nothing starts before Start.
  DownloadSession(DownloadView& view, bool resume, Options options);
  ~DownloadSession() override;

  // Chooses download or CD mode once and enters the first phase.
  void Start();
  // Closes the network and joins the extraction worker; the countdown
  // stops. Safe to call more than once.
  void Close();
  // Close, and the network objects go too (the window is going away).
  void Destroy();

  // The four reports of the locator client, the package client and (on
  // this thread) the extraction worker.

  // The current phase's work is done: start the next phase, or finish.
  void PhaseComplete() override;
  // A failure that may heal: show `text`, count it for the phase and count
  // down to a retry; the phase's ninth failure is final.
  void ScheduleRetry(const std::string& text) override;
  // A final failure: show `text` and wait for Stop.
  void Fail(const std::string& text) override;
  // `bytes` more are done: the amount, the bar and the remaining time.
  void AddProgress(std::int64_t bytes) override;

  // The user's actions.

  // Ends the countdown and restarts the phase (the staging folder merged).
  void RetryNow();
  // Pauses or resumes reading from the package server (GameInformation and
  // Packages only). While paused the status line says so and no remaining
  // time is shown; the paused time does not count towards it.
  void TogglePause();
  // The answer to "Cancel Install?": 1 cancel install (the staging folder
  // deleted), 2 resume later (the staging folder merged, so what was
  // fetched stays). The network is aborted, the worker stopped, and the
  // view hears Finished(answer), even when the run had ended meanwhile
  // (the answer wins, as it does in the dialog).
  void Stop(int answer);
  // One step of the retry countdown: after 0 is shown, the retry starts.
  void RetryTick();

  DownloadPhase phase() const { return phase_; }
  bool cdMode() const { return cdMode_; }
  // Seconds still shown by the countdown; 0 when none runs.
  int countdown() const { return countdown_; }
  bool paused() const { return paused_; }
  // Whether Finished was heard (or is waiting for the view).
  bool over() const { return over_; }
  // The failures counted so far in the current network phase; 0 in others.
  int retries() const;
  const DownloadProgress& progress() const { return progress_; }
  const std::filesystem::path& installPath() const { return installPath_; }
  // The locator servers asked, and the casino servers the locator found.
  const ServerList& locatorServers() const { return locatorServers_; }
  const ServerList& casinoServers() const { return casinoServers_; }
  // The three packages of a download, in list order; the package client
  // sets their sizes from the game information.
  std::array<Package, 3>& packages() { return packages_; }

 private:
  // The phases' start routines.
  void StartLocate();
  void StartGameInformation();
  void StartPackages();
  void StartExtraction();
  // The staging folder merged, the packages read and the package list
  // written; false when the list could not be written.
  bool FinishDownloadInstall();
  bool FinishCdInstall();
  void Finish(int result);

  // Status texts of the first two phases ("Resuming previous
  // installation..." for a resumed install before any failure).
  std::string StartText(const char* usual) const;
  // The status line: shown, and remembered for a pause to put back.
  void ShowStatus(const std::string& text);
  // The second group of labels: empty amount, total and time.
  void ClearAmounts();
  // Milliseconds on the phase clock.
  std::int64_t Now() const;

  // The network objects.
  void StartLocator();
  void StartPackageClient();
  void CloseNetwork();

  // The extraction worker's notifications, on this thread.
  void OnUnzipNotification(const UnzipNotification& notification);
  // Stops and joins the extraction worker, if any.
  void StopExtraction();

  DownloadView& view_;
  const Options options_;
  const std::filesystem::path installPath_;  // P: the install folder
  const std::optional<InstallRoot> root_;    // the same, for every file below it; none unless absolute and normal
  const bool resume_;                        // a resumed install
  bool cdMode_ = false;                      // chosen once by Start

  DownloadPhase phase_ = DownloadPhase::None;
  std::array<Package, 3> packages_;          // "Lobby", "Cashier", "Blackjack"
  ServerList locatorServers_{};              // string-table entries 1 and 2, or the options
  ServerList casinoServers_{};               // filled by the locator client
  DownloadProgress progress_;                // bytes, clock and shown values

  bool paused_ = false;                      // the package client is paused
  std::string status_;                       // the status line shown now
  std::string statusBeforePause_;            // the status line a pause replaced
  int countdown_ = 0;                        // seconds shown; 0: no retry pending
  int locateRetries_ = 0;                    // failures per phase, whole run
  int gameInformationRetries_ = 0;
  int packageRetries_ = 0;
  bool over_ = false;                        // Finished was called

  QObject context_;                          // receives the worker's queued wake-ups
  QTimer retryTimer_;                        // one countdown step per tick
  std::unique_ptr<ServerLocator> locator_;   // made on the first entry to LocateServer
  std::unique_ptr<PackageClient> client_;    // made on the first entry to GameInformation
  std::unique_ptr<UnzipWorker> worker_;      // CD mode's extraction worker
};

}  // namespace install
