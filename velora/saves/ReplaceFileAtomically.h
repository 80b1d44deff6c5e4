#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Replacing a file the game owns so that a crash never leaves half of it.

// A file descriptor closed when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, so that a failing close can be reported; false on failure.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;  // owned descriptor, -1 when none
};


// Replaces the file at `path` with `text`. The text goes to a new temporary
// file beside it, is flushed to the disk and then renamed over the old file,
// so the file is always either wholly old or wholly new; a link at `path`
// keeps pointing at the file, which is replaced, and a write-protected file
// stays as it is. Returns the message for the player on failure, when the
// old file is unchanged.
std::optional<std::string> ReplaceFileAtomically(const std::filesystem::path& path, std::string_view text);
