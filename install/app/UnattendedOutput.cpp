#include "install/app/UnattendedOutput.h"

#include <chrono>
#include <ctime>

namespace install {

std::string OneLine(std::string_view text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      line += ' ';
      ++i;
    } else if (text[i] == '\n') {
      line += ' ';
    } else {
      line += text[i];
    }
  }
  return line;
}

UnattendedOutput::UnattendedOutput(std::FILE* terminal, bool redraw, bool quiet)
    : terminal_(terminal), redraw_(redraw), quiet_(quiet) {}

UnattendedOutput::~UnattendedOutput() {
  ClearProgress();
  if (log_) std::fclose(log_);
}

bool UnattendedOutput::OpenLog(const std::filesystem::path& file) {
  if (log_) std::fclose(log_);
  log_ = std::fopen(file.c_str(), "a");
  return log_ != nullptr;
}

void UnattendedOutput::Line(std::string_view text) {
  Log(text);
  if (quiet_) return;
  ClearProgress();
  std::fprintf(terminal_, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(terminal_);
}

void UnattendedOutput::Error(std::string_view text) {
  Log(text);
  ClearProgress();
  std::fprintf(terminal_, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(terminal_);
}

void UnattendedOutput::LogOnly(std::string_view text) { Log(text); }

void UnattendedOutput::Redraw(std::string_view text) {
  if (!redraws()) return;
  // The session reports every data block; the terminal hears only changes.
  if (progressShown_ && text == drawn_) return;
  drawn_ = text;
  // Back to the line's start, the line, and the rest of the old one erased.
  std::fprintf(terminal_, "\r%.*s\033[K", static_cast<int>(text.size()), text.data());
  std::fflush(terminal_);
  progressShown_ = true;
}

void UnattendedOutput::ClearProgress() {
  if (!progressShown_) return;
  // The progress line stays as it last stood (where a download ended or
  // failed); the next line starts below it.
  std::fputc('\n', terminal_);
  progressShown_ = false;
}

void UnattendedOutput::Log(std::string_view text) {
  if (!log_) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(log_, "%s.%03lld %.*s\n", stamp, static_cast<long long>(milliseconds), static_cast<int>(text.size()),
               text.data());
  std::fflush(log_);
}

}  // namespace install
