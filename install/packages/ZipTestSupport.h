#pragma once

// Helpers for the zip tests: running Info-ZIP's zip and Python's zipfile to
// make real archives, patching bytes in them, and test contents.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "install/platform/TestBytes.h"

namespace install::ziptest {

// Runs a shell command in folder; true when it exits with status 0.
inline bool RunIn(const std::filesystem::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && " + command;
  return std::system(line.c_str()) == 0;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a Python 3 script in folder; true when it exits with status 0.
inline bool RunPython(const std::filesystem::path& folder, const std::string& script) {
  const std::filesystem::path file = folder / "make_archive.py";
  WriteFile(file, script);
  // Debian's own interpreter starts fastest; a user's shims may wrap it.
  const std::string python =
      std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const bool ok = RunIn(folder, python + " make_archive.py");
  std::filesystem::remove(file);
  return ok;
}

// Replaces every occurrence of from by to (of the same length) in a file.
// Returns the number of places changed.
inline int PatchFile(const std::filesystem::path& path, const std::string& from,
                     const std::string& to) {
  if (from.empty() || from.size() != to.size()) return 0;
  std::string bytes = ReadFile(path);
  int changed = 0;
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
    bytes.replace(at, from.size(), to);
    ++changed;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return changed;
}

// Bytes that do not compress, the same for the same seed.
using install::NoiseBytes;

// Text that compresses well.
inline std::string ProseBytes(std::size_t count) {
  static const std::string kWords = "the dealer shows a queen and the player holds two pairs; ";
  std::string text;
  while (text.size() < count) text += kWords + std::to_string(text.size()) + "\n";
  text.resize(count);
  return text;
}

}  // namespace install::ziptest
