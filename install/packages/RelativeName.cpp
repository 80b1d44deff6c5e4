/*
 * Judges a name by its text alone, without asking the file system: whole-name tests first, then
 * each component in turn.
 */
#include "install/packages/RelativeName.h"

namespace install {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool IsSafeRelativeName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  if (IsSeparator(name.front())) return false;           // absolute
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive, as in "C:x"
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = start;
    while (stop < name.size() && !IsSeparator(name[stop])) ++stop;
    if (name.substr(start, stop - start) == "..") return false;
    // Skips the separator: "a/.." yields "a", then from start 2 "..", which is refused.
    start = stop + 1;
  }
  return true;
}

}  // namespace install
