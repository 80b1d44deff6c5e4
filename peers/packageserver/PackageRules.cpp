/*
 * Checks file and package names and returns the first problem found as text, or an empty string
 * when there is none.
 */
#include "peers/packageserver/PackageRules.h"

namespace packageserver {

std::string FileNameProblem(std::string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxFileName) return "the name is longer than " + std::to_string(kMaxFileName) + " bytes";
  for (const char c : name) {
    // As a signed char, UTF-8 bytes from 0x80 up would be negative and pass for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return "the name holds a control byte";
    // Installers take '\' as a separator and ':' as a drive.
    if (c == '\\' || c == ':') return std::string("the name holds '") + c + "'";
  }
  std::size_t start = 0;
  // start may equal the size, so "a/" still yields its empty last part and is refused.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return "the name has an empty part (a leading, doubled or trailing '/')";
    if (part == "." || part == "..") return "the name has a \"" + std::string(part) + "\" part";
    start = end + 1;
  }
  return "";
}

std::string PackageNameProblem(std::string_view name) {
  // Tested here because FileNameProblem allows '/' between parts.
  if (name.find('/') != std::string_view::npos) return "the name holds '/'";
  if (name.size() > kMaxPackageName) return "the name is longer than " + std::to_string(kMaxPackageName) + " bytes";
  return FileNameProblem(name);
}

}  // namespace packageserver
