/*
 * Turns the callbacks of a download session into terminal and log lines. The session first sets
 * the status text and the percentage, which are only stored; Progressed then builds a line from
 * both and decides whether it is redrawn, printed or only logged. Results and final errors are
 * passed on through the two callbacks, so the owner of the session decides when to stop.
 */
#include "install/app/TerminalDownloadView.h"

#include <algorithm>
#include <utility>

namespace install {

namespace {
constexpr int kBarWidth = 20;
constexpr std::chrono::milliseconds kRedrawEvery{200};
}  // namespace

TerminalDownloadView::TerminalDownloadView(UnattendedOutput& output, std::function<void(int)> finished,
                                           std::function<void()> failed)
    : output_(output), finished_(std::move(finished)), failed_(std::move(failed)) {}

std::string TerminalDownloadView::ProgressLine(const std::string& status, int percent,
                                               const DownloadProgress& progress) {
  // Integer division rounds down: 37 % gives 37 * 20 / 100 = 7 marks and 13 dots. The clamp keeps
  // both string lengths from going negative; the number printed after the bar is not clamped.
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  std::string line = status + " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  line += std::to_string(percent) + "%  " + std::to_string(progress.done() / 1024) + " KB of " +
          std::to_string(progress.total() / 1024) + " KB";
  // A negative speed means that none is known yet, so speed and time left are both omitted.
  if (progress.speed() >= 0) {
    line += "  " + FormatSpeed(static_cast<std::uint64_t>(progress.speed()));
    line += "  " + FormatRemaining(progress.remainingSeconds()) + " left";
  }
  return line;
}

void TerminalDownloadView::ShowText(int control, const std::string& text) {
  if (control == download_controls::kStatus) status_ = text;
}

void TerminalDownloadView::Entered(DownloadPhase) {
  // With -1 in both markers the first report of a phase is drawn and printed even at 0 %.
  tenthsShown_ = -1;
  percent_ = 0;
  percentDrawn_ = -1;
  output_.Line(status_);
}

void TerminalDownloadView::RetryScheduled(const std::string& text, int retry, int limit, int seconds) {
  output_.Error(text);
  output_.Line("Retry " + std::to_string(retry) + " of " + std::to_string(limit) + ": Automatic Retry in: " +
               std::to_string(seconds) + " seconds");
}

void TerminalDownloadView::CountdownShown(int seconds) {
  const std::string text = "Automatic Retry in: " + std::to_string(seconds) + " seconds";
  if (output_.redraws()) {
    output_.Redraw(text);
    // The log gets only multiples of five, so a countdown from 15 leaves 15, 10 and 5 there while
    // the terminal shows each second.
    if (seconds % 5 == 0) output_.LogOnly(text);
  } else if (seconds % 5 == 0) {
    output_.Line(text);
  }
}

void TerminalDownloadView::Failed(const std::string& text) {
  failure_ = text;
  output_.Error(text);
  if (failed_) failed_();
}

void TerminalDownloadView::Progressed(const DownloadProgress& progress) {
  const std::string line = ProgressLine(status_, percent_, progress);
  if (output_.redraws()) {
    // The session reports every data block: the line is redrawn when the
    // bar moves, and otherwise a few times a second, so that a terminal
    // over a slow link is not flooded.
    const auto now = std::chrono::steady_clock::now();
    if (percent_ != percentDrawn_ || now - drawnAt_ >= kRedrawEvery) {
      output_.Redraw(line);
      percentDrawn_ = percent_;
      drawnAt_ = now;
    }
  }
  const int tenths = percent_ / 10;
  // A jump from 9 % to 35 % prints one line, for step 3, and a percentage that falls back prints
  // none.
  if (tenths > tenthsShown_) {
    tenthsShown_ = tenths;
    // On a terminal the redrawn line shows it already; the log keeps it.
    if (output_.redraws()) {
      output_.LogOnly(line);
    } else {
      output_.Line(line);
    }
  }
}

void TerminalDownloadView::Finished(int result) {
  if (finished_) finished_(result);
}

}  // namespace install
