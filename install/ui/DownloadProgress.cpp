/*
 * Turns byte counts and millisecond clock readings into the label texts and bar position of one
 * transfer phase. StartPhase sets the total and the clock, then Add accumulates bytes and
 * estimates from the phase's average rate so far. PauseClock and ResumeClock move the clock's
 * start, so that standing time drops out of that average.
 */
#include "install/ui/DownloadProgress.h"

#include <cstdio>

namespace install {

std::string FormatRemaining(std::int64_t seconds) {
  char text[64];
  const long long s = seconds;
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld hr %2lld min", s / 3600, (s % 3600) / 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%2lld min %2lld sec", s / 60, s % 60);
  } else if (s >= 1) {
    std::snprintf(text, sizeof text, "%2lld sec", s);
  } else if (s == 0) {
    return "< 1 sec";
  } else {
    return "?? min ?? sec";
  }
  return text;
}

std::string FormatSpeed(std::uint64_t bytesPerSecond) {
  char text[64];
  // The tenth is the remainder times 10 / 1024: 500 bytes give 50000 / 10240 = 4, so "0.4". A
  // remainder of 1023 still gives 9, never 10.
  std::snprintf(text, sizeof text, "%llu.%1llu KB/sec", static_cast<unsigned long long>(bytesPerSecond / 1024),
                static_cast<unsigned long long>(((bytesPerSecond % 1024) * 100) / 10240));
  return text;
}

void DownloadProgress::StartPhase(std::uint64_t total, std::int64_t startMs) {
  total_ = total;
  done_ = 0;
  startMs_ = startMs;
  remainingSeconds_ = -1;
  pausedAtMs_ = -1;
  speed_ = -1;
}

void DownloadProgress::PauseClock(std::int64_t nowMs) {
  // A repeated pause keeps the first time, so the whole standstill is taken off.
  if (pausedAtMs_ < 0) pausedAtMs_ = nowMs;
  remainingSeconds_ = -1;
  speed_ = -1;
}

void DownloadProgress::ResumeClock(std::int64_t nowMs) {
  if (pausedAtMs_ < 0) return;
  // Start 1000, paused at 4000, resumed at 9000: the start becomes 6000 and 3 s count as elapsed.
  // A phase without a clock stays without one.
  if (startMs_ >= 0) startMs_ += nowMs - pausedAtMs_;
  pausedAtMs_ = -1;
}

ProgressUpdate DownloadProgress::Add(std::int64_t bytes, std::int64_t nowMs) {
  ProgressUpdate update;
  if (bytes > 0) done_ += static_cast<std::uint64_t>(bytes);

  if (startMs_ >= 0 && pausedAtMs_ < 0) {
    // Rounds to whole seconds; 0 is skipped below because it divides the speed.
    const std::int64_t elapsed = (nowMs - startMs_ + 500) / 1000;
    if (elapsed > 0 && done_ > 0) {
      const auto seconds = static_cast<std::uint64_t>(elapsed);
      // Past the total (or with none announced) nothing is left to wait for.
      const std::uint64_t left = done_ < total_ ? total_ - done_ : 0;
      remainingSeconds_ = static_cast<std::int64_t>((left * seconds + done_ / 2) / done_);
      const std::uint64_t speed = (done_ + seconds / 2) / seconds;
      speed_ = static_cast<std::int64_t>(speed);
      update.remaining = FormatRemaining(remainingSeconds_) + " (" + FormatSpeed(speed) + ")";
    }
  }

  const std::uint64_t kilobytes = done_ / 1024;
  if (kilobytes != shownKilobytes_) {
    update.kilobytes = std::to_string(kilobytes) + " KB";
    shownKilobytes_ = kilobytes;
  }

  int percent = 0;
  if (total_ > 0) percent = done_ >= total_ ? 100 : static_cast<int>(done_ * 100 / total_);
  if (percent != shownPercent_) {
    update.percent = percent;
    shownPercent_ = percent;
  }
  return update;
}

}  // namespace install
