// Feeds arbitrary file tails to the installer tag parser. The first eight
// bytes give the size of the whole file, which may exceed the tail.

#include "install/state/InstallTag.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t extra = 0;
  std::memcpy(&extra, data, sizeof extra);
  const std::string_view tail(reinterpret_cast<const char*>(data + 8), size - 8);
  const std::uint64_t fileSize = tail.size() + (extra % 4096);

  const install::InstallTag tag = install::ParseInstallTag(tail, fileSize);
  for (const std::string& field : tag.fields) {
    if (field.size() > 255 || field.find('\0') != std::string::npos) std::abort();
    const std::string utf8 = install::Windows1252ToUtf8(field);
    if (utf8.size() < field.size() || utf8.size() > 3 * field.size()) std::abort();
  }
  return 0;
}
