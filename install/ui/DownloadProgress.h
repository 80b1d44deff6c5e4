#pragma once

// The download dialog's progress arithmetic: bytes done against the phase's
// total, the remaining time and speed from the phase clock, and the values
// last shown, so that the labels and the bar are touched only when what they
// show changes. Plain C++: the dialog paints what Add reports.

#include <cstdint>
#include <optional>
#include <string>

namespace install {

// The remaining time as the dialog shows it: "%ld hr %2ld min" from an hour
// on, "%2ld min %2ld sec" from a minute on, "%2ld sec" from a second on,
// "< 1 sec" for 0 and "?? min ?? sec" for a negative count (not known).
std::string FormatRemaining(std::int64_t seconds);

// A speed as the dialog shows it after the remaining time: "%lu.%1lu
// KB/sec", the tenths of a kilobyte truncated.
std::string FormatSpeed(std::uint64_t bytesPerSecond);

// What one Add changed; an empty member means "leave it as it is".
struct ProgressUpdate {
  std::optional<std::string> remaining;  // the remaining-time label, with the speed
  std::optional<std::string> kilobytes;  // the amount label, "%lu KB"
  std::optional<int> percent;            // the bar's position, 0 to 100
};

class DownloadProgress {
 public:
  DownloadProgress() = default;
  DownloadProgress(const DownloadProgress&) = delete;
  DownloadProgress& operator=(const DownloadProgress&) = delete;

  // Starts a phase's count: nothing done, `total` bytes to do, the clock
  // started at `startMs` (-1: no clock, only the kilobytes and the bar move).
  // The memories of the shown values are kept: the phase-start routines
  // write "0 KB" and position 0 themselves, through Shown.
  void StartPhase(std::uint64_t total, std::int64_t startMs);

  // Sets the total alone (the CD worker announces it after the start).
  void SetTotal(std::uint64_t total) { total_ = total; }

  // Counts `bytes` more as done at `nowMs` and says which shown values
  // change. Once a second has passed on the phase clock the remaining time
  // is computed (rounded to the nearest second) and always rewritten. More
  // bytes than the total keep the bar at 100 and show "< 1 sec"; a total of
  // 0 keeps the bar at 0 and shows "< 1 sec".
  ProgressUpdate Add(std::int64_t bytes, std::int64_t nowMs);

  // Records values the dialog wrote directly, so Add compares with them.
  void ShownKilobytes(std::uint64_t kilobytes) { shownKilobytes_ = kilobytes; }
  void ShownPercent(int percent) { shownPercent_ = percent; }

  // Forgets the remaining time (a retry restarts the phase).
  void ForgetRemaining() { remainingSeconds_ = -1; }

  // Stops the phase clock at `nowMs` (the user paused): the remaining time
  // is forgotten and Add computes none until ResumeClock.
  void PauseClock(std::int64_t nowMs);
  // Runs the phase clock again at `nowMs`; the time it stood still does not
  // count towards the speed and the remaining time.
  void ResumeClock(std::int64_t nowMs);

  std::uint64_t total() const { return total_; }
  std::uint64_t done() const { return done_; }
  // Seconds left as last computed; -1 until the first estimate.
  std::int64_t remainingSeconds() const { return remainingSeconds_; }
  // Bytes per second as last computed with the remaining time; -1 none yet.
  std::int64_t speed() const { return speed_; }

 private:
  std::uint64_t total_ = 0;                // bytes the current phase has to do
  std::uint64_t done_ = 0;                 // bytes done in the current phase
  std::int64_t startMs_ = -1;              // the phase clock's start; -1 none
  std::int64_t remainingSeconds_ = -1;     // last estimate; -1 none yet
  std::int64_t pausedAtMs_ = -1;           // when the clock was stopped; -1 running
  std::int64_t speed_ = -1;                // bytes per second of that estimate
  std::uint64_t shownKilobytes_ = ~std::uint64_t{0};  // all bits: the first report shows
  int shownPercent_ = -1;                  // the bar's last position; -1 none yet
};

}  // namespace install
