#pragma once

// The download dialog: the modeless window that runs a whole install. In
// download mode it walks three phases (LocateServer: the locator client
// asks for the casino's servers; GameInformation: the package client fetches
// the three packages' file lists; Packages: it downloads their files into
// the staging folder), then merges the staging folder into the install
// folder and writes the package list. In CD mode (the installer runs from a
// CD-ROM) the extraction worker unpacks the disc's archives instead and the
// list names fifteen packages. Failures that may heal count down 15 seconds
// and restart the phase (eight times per phase over the whole run); a final
// failure waits for Cancel.
//
// Use (the install program), with the installer state's install path and
// brand name set and InitNetworking done:
//
//   DownloadDialog dialog(nullptr, resume);
//   switch (dialog.Run()) {
//     case 0: ...  // installed: shortcuts, settings with Installed 1, start the client
//     case 2: ...  // resume later: settings with Installed 0; the files stay
//     default: ... // 1, cancelled or failed: remove what the install made
//   }
//
// When Run returns, the network is closed and the extraction worker has
// ended, so the caller may touch the install folder at once.

#include <QPixmap>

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
#include "install/ui/DialogBase.h"
#include "install/ui/DownloadProgress.h"
#include "install/platform/InstallRoot.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace install {

enum class DownloadPhase {
  None = 0,         // nothing started
  LocateServer = 1, // the locator client asks for the casino's servers
  GameInformation = 2,  // the package client fetches the packages' file lists
  Packages = 3,     // the package client downloads the files
  Extract = 4,      // CD mode: the extraction worker unpacks the archives
  Failed = 5,       // a final error is shown; only Cancel is left
};

// The dialog's controls, by their template ids (also their object names).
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

class DownloadDialog : public DialogBase, public DownloadReport {
 public:
  // What the install program leaves at its defaults and tests replace.
  struct Options {
    // The locator servers; none: string-table entries 1 and 2.
    std::optional<ServerList> locators;
    // The install folder; empty: the installer state's install path.
    std::filesystem::path installPath;
    // Milliseconds since the process started; empty: the steady clock.
    std::function<std::int64_t()> clock;
    // The retry countdown's step (one "second") and the banner's turn.
    std::chrono::milliseconds retryTick{1000};
    std::chrono::milliseconds bannerTurn{30000};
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

  // A modeless dialog over `owner` (may be null). `resume` says the user
  // resumes an install chosen to finish later; it changes only the first
  // status text.
  DownloadDialog(QWidget* owner, bool resume, Options options);
  DownloadDialog(QWidget* owner, bool resume) : DownloadDialog(owner, resume, Options()) {}
  ~DownloadDialog() override;

  // Runs the install and returns 0 (installed), 1 (cancelled, or failed and
  // then cancelled) or 2 (resume later). The network and the extraction
  // worker are stopped before it returns.
  int Run() override;

  // The four reports of the locator client, the package client and (on the
  // UI thread) the extraction worker.

  // The current phase's work is done: start the next phase, or finish.
  void PhaseComplete() override;
  // A failure that may heal: show `text`, count it for the phase and count
  // down to a retry; the phase's ninth failure is final.
  void ScheduleRetry(const std::string& text) override;
  // A final failure: show `text` and wait for Cancel.
  void Fail(const std::string& text) override;
  // `bytes` more are done: the amount, the bar and the remaining time.
  void AddProgress(std::int64_t bytes) override;

  // The user's actions, as the buttons call them.

  // Ends the countdown and restarts the phase (the staging folder merged).
  void RetryNow();
  // Pauses or resumes reading from the package server (GameInformation and
  // Packages only). While paused the status line says so and no remaining
  // time is shown; the paused time does not count towards it.
  void TogglePause();
  // Asks whether to continue, resume later or cancel, and acts on it.
  void OnCancelButton();

  // The timers' ticks; public so that tests step them instead of waiting.

  // One step of the retry countdown: after 0 is shown, the retry starts.
  void RetryTick();
  // The banner shows its next text.
  void BannerTick();

  DownloadPhase phase() const { return phase_; }
  // The control with a template id, or null before Run (or after).
  QWidget* Control(int id) const;
  // The text a label or button shows, or the bar's position as text.
  std::string ControlText(int id) const;
  // The banner text shown now.
  const std::string& bannerText() const { return bannerTexts_[bannerIndex_]; }
  // Seconds still shown by the countdown; 0 when none runs.
  int countdown() const { return countdown_; }
  bool paused() const { return paused_; }
  // The locator servers asked, and the casino servers the locator found.
  const ServerList& locatorServers() const { return locatorServers_; }
  const ServerList& casinoServers() const { return casinoServers_; }
  // The three packages of a download, in list order; the package client
  // sets their sizes from the game information.
  std::array<Package, 3>& packages() { return packages_; }

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCancel() override;

 private:
  class BannerArea;

  // The phases' start routines.
  void StartLocate();
  void StartGameInformation();
  void StartPackages();
  void StartExtraction();
  // The staging folder merged, the packages read and the package list
  // written; false when the list could not be written.
  bool FinishDownloadInstall();
  bool FinishCdInstall();
  // Ends the dialog, or, while a question is open, leaves `result` for the
  // answer to apply.
  void Finish(int result);

  // Status texts of the first two phases ("Resuming previous
  // installation..." for a resumed install before any failure).
  std::string StartText(const char* usual) const;
  // The second group of labels: empty amount, total and time.
  void ClearAmounts();
  void SetText(QLabel* label, const std::string& text);
  // Milliseconds on the phase clock.
  std::int64_t Now() const;

  // The network objects.
  void StartLocator();
  void StartPackageClient();
  void CloseNetwork();
  void AbortPackageClient();

  // The extraction worker's notifications, on the UI thread.
  void OnUnzipNotification(const UnzipNotification& notification);
  // Stops and joins the extraction worker, if any.
  void StopExtraction();

  void PaintBanner(QWidget& area);

  const Options options_;
  const std::filesystem::path installPath_;  // P: the install folder
  const std::optional<InstallRoot> root_;    // the same, for every file below it; none unless absolute and normal
  const bool resume_;                        // a resumed install
  bool cdMode_ = false;                      // chosen once when the window opens

  DownloadPhase phase_ = DownloadPhase::None;
  std::array<Package, 3> packages_;          // "Lobby", "Cashier", "Blackjack"
  ServerList locatorServers_{};              // string-table entries 1 and 2, or the options
  ServerList casinoServers_{};               // filled by the locator client
  DownloadProgress progress_;                // bytes, clock and shown values

  std::array<std::string, 4> bannerTexts_;   // entries 20 to 23 with the brand
  int bannerIndex_ = 0;                      // the text shown now
  bool paused_ = false;                      // the package client is paused
  std::string statusBeforePause_;            // the status line a pause replaced
  int countdown_ = 0;                        // seconds shown; 0: no retry pending
  int locateRetries_ = 0;                    // failures per phase, whole run
  int gameInformationRetries_ = 0;
  int packageRetries_ = 0;
  bool asking_ = false;                      // a question dialog is open
  std::optional<int> finishWhenAnswered_;    // the run ended while asking
  bool ended_ = false;                       // End was called

  std::unique_ptr<ServerLocator> locator_;   // made on the first entry to LocateServer
  std::unique_ptr<PackageClient> client_;    // made on the first entry to GameInformation
  std::unique_ptr<UnzipWorker> worker_;      // CD mode's extraction worker

  // Controls of the window (owned by it).
  QLabel* status_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* amountLabel_ = nullptr;
  QLabel* amount_ = nullptr;
  QLabel* total_ = nullptr;
  QLabel* timeLabel_ = nullptr;
  QLabel* time_ = nullptr;
  QPushButton* pause_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QWidget* banner_ = nullptr;
  QTimer* retryTimer_ = nullptr;
  QTimer* bannerTimer_ = nullptr;
  QPixmap bannerBitmap_;                     // bitmap 130
};

}  // namespace install
