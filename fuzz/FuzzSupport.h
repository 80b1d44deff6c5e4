#pragma once

// Small helpers shared by the fuzz targets.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// The folder for a target's real files: memory-backed /dev/shm where the
// machine has it, so that the folders and files made and removed for every
// input cost no disk work; the temporary folder elsewhere.
inline std::filesystem::path ScratchFolder() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

// A broken invariant stops the fuzzer with a crash it reports.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace fuzz
