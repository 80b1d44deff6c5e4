#pragma once

// Small helpers shared by the fuzz targets.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// An in-memory file, reopened by path like any other file, so the readers
// under test go through their real file code.
struct MemoryFile {
  explicit MemoryFile(const char* name) : fd(memfd_create(name, 0)), path("/proc/self/fd/" + std::to_string(fd)) {}
  ~MemoryFile() { close(fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the file's content with `size` bytes from `data`.
  void Fill(const std::uint8_t* data, std::size_t size) const {
    if (ftruncate(fd, 0) != 0) __builtin_trap();
    if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) __builtin_trap();
  }

  int fd;
  std::string path;
};

// A broken invariant stops the fuzzer with a crash it reports.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzz
