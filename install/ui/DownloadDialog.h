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
#include <optional>
#include <string>

#include "install/ui/DialogBase.h"
#include "install/ui/DownloadSession.h"

class QDialog;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace install {

// The window of a DownloadSession: it paints what the session shows and
// wires its buttons to the session's actions.
class DownloadDialog : public DialogBase, private DownloadView {
 public:
  // What the install program leaves at its defaults and tests replace: the
  // session's options and the banner's turn.
  struct Options : DownloadSession::Options {
    std::chrono::milliseconds bannerTurn{30000};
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

  // The four reports, passed on to the session (tests make them here).
  void PhaseComplete() { session_.PhaseComplete(); }
  void ScheduleRetry(const std::string& text) { session_.ScheduleRetry(text); }
  void Fail(const std::string& text) { session_.Fail(text); }
  void AddProgress(std::int64_t bytes) { session_.AddProgress(bytes); }

  // The user's actions, as the buttons call them.

  // Ends the countdown and restarts the phase (the staging folder merged).
  void RetryNow() { session_.RetryNow(); }
  // Pauses or resumes reading from the package server (GameInformation and
  // Packages only). While paused the status line says so and no remaining
  // time is shown; the paused time does not count towards it.
  void TogglePause() { session_.TogglePause(); }
  // Asks whether to continue, resume later or cancel, and acts on it.
  void OnCancelButton();

  // The timers' ticks; public so that tests step them instead of waiting.

  // One step of the retry countdown: after 0 is shown, the retry starts.
  void RetryTick() { session_.RetryTick(); }
  // The banner shows its next text.
  void BannerTick();

  DownloadPhase phase() const { return session_.phase(); }
  // The control with a template id, or null before Run (or after).
  QWidget* Control(int id) const;
  // The text a label or button shows, or the bar's position as text.
  std::string ControlText(int id) const;
  // The banner text shown now.
  const std::string& bannerText() const { return bannerTexts_[bannerIndex_]; }
  // Seconds still shown by the countdown; 0 when none runs.
  int countdown() const { return session_.countdown(); }
  bool paused() const { return session_.paused(); }
  // The locator servers asked, and the casino servers the locator found.
  const ServerList& locatorServers() const { return session_.locatorServers(); }
  const ServerList& casinoServers() const { return session_.casinoServers(); }
  // The three packages of a download, in list order; the package client
  // sets their sizes from the game information.
  std::array<Package, 3>& packages() { return session_.packages(); }

 protected:
  bool CreateControls(QDialog& window) override;
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnCancel() override;

 private:
  class BannerArea;

  // What the session shows, painted into the controls (none once the
  // window is gone).
  void ShowText(int control, const std::string& text) override;
  void ShowPercent(int percent) override;
  void ShowPauseText(const std::string& text) override;
  void EnablePause(bool enabled) override;
  void MakePauseDefault() override;
  // Ends the dialog, or, while a question is open, leaves `result` for the
  // answer to apply.
  void Finished(int result) override;

  void PaintBanner(QWidget& area);

  const std::chrono::milliseconds bannerTurn_;  // the banner's turn
  DownloadSession session_;                  // the run this window shows

  std::array<std::string, 4> bannerTexts_;   // entries 20 to 23 with the brand
  int bannerIndex_ = 0;                      // the text shown now
  bool asking_ = false;                      // a question dialog is open
  std::optional<int> finishWhenAnswered_;    // the run ended while asking
  bool ended_ = false;                       // End was called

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
  QTimer* bannerTimer_ = nullptr;
  QPixmap bannerBitmap_;                     // bitmap 130
};

}  // namespace install
