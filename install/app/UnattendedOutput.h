#pragma once

// What the unattended mode says: lines on standard error (all of them, or
// only errors with --quiet), the one progress line redrawn in place when
// standard error is a terminal, and every line with a timestamp appended to
// the log file when one was asked for.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace install {

class UnattendedOutput {
 public:
  // Writes to `terminal` (standard error); `terminal` is a terminal when
  // `redraw` is true.
  UnattendedOutput(std::FILE* terminal, bool redraw, bool quiet);
  ~UnattendedOutput();

  UnattendedOutput(const UnattendedOutput&) = delete;
  UnattendedOutput& operator=(const UnattendedOutput&) = delete;

  // Appends to `file` from now on; false when it cannot be opened.
  bool OpenLog(const std::filesystem::path& file);

  // A report: on the terminal (unless quiet) and in the log.
  void Line(std::string_view text);
  // An error: on the terminal always, and in the log.
  void Error(std::string_view text);
  // Only in the log (the terms of use).
  void LogOnly(std::string_view text);
  // The progress line: redrawn in place on a terminal (unless quiet);
  // nothing otherwise.
  void Redraw(std::string_view text);

  bool redraws() const { return redraw_ && !quiet_; }

 private:
  // Ends a progress line drawn before, so a line can follow below it.
  void ClearProgress();
  void Log(std::string_view text);

  std::FILE* terminal_;          // standard error
  const bool redraw_;            // the terminal can redraw a line
  const bool quiet_;             // only errors on the terminal
  bool progressShown_ = false;   // a progress line stands on the terminal
  std::string drawn_;            // the progress line drawn last
  std::FILE* log_ = nullptr;     // the log file, appended; null without one
};

// `text` on one line: the installer's "\r\n" line ends become blanks.
std::string OneLine(std::string_view text);

}  // namespace install
