#pragma once

// A download session shown on the terminal instead of in the download
// dialog: one line per phase, per retry (with its countdown) and per error;
// the progress as one line redrawn in place on a terminal, or one plain line
// per 10 % when standard error is a file or a pipe.

#include <chrono>
#include <functional>
#include <string>

#include "install/app/UnattendedOutput.h"
#include "install/ui/DownloadSession.h"

namespace install {

class TerminalDownloadView final : public DownloadView {
 public:
  // `finished` hears the session's result; `failed` that a final error was
  // shown (the session then waits for Stop).
  TerminalDownloadView(UnattendedOutput& output, std::function<void(int)> finished, std::function<void()> failed);

  // The last final error shown; empty when none.
  const std::string& failure() const { return failure_; }

  // The progress line for `progress` under `status` with the bar at
  // `percent`: the status, a bar, the percentage, kilobytes done of the
  // total, and once known the speed and the time left.
  static std::string ProgressLine(const std::string& status, int percent, const DownloadProgress& progress);

 private:
  void ShowText(int control, const std::string& text) override;
  void ShowPercent(int percent) override { percent_ = percent; }
  void ShowPauseText(const std::string&) override {}
  void EnablePause(bool) override {}
  void MakePauseDefault() override {}
  void Finished(int result) override;
  void Entered(DownloadPhase phase) override;
  void RetryScheduled(const std::string& text, int retry, int limit, int seconds) override;
  void CountdownShown(int seconds) override;
  void Failed(const std::string& text) override;
  void Progressed(const DownloadProgress& progress) override;

  UnattendedOutput& output_;
  std::function<void(int)> finished_;
  std::function<void()> failed_;
  std::string status_;       // the dialog's status line
  int percent_ = 0;          // the dialog's bar
  int tenthsShown_ = -1;     // the last 10 % step printed as a line
  int percentDrawn_ = -1;    // the bar of the line redrawn last
  std::chrono::steady_clock::time_point drawnAt_;  // when it was redrawn
  std::string failure_;      // the last final error
};

}  // namespace install
