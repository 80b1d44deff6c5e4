/*
 * Works out the free and required megabytes, compares them, and words the result for the dialogs.
 * Figures stay fractional for the comparison and are rounded only for display.
 */
#include "install/ui/FreeSpace.h"

#include "install/platform/Drives.h"

#include <charconv>
#include <cmath>

namespace install {

double FreeMegabytes(std::string_view installPath, const FreeSpaceProbe& probe) {
  // Calling an empty std::function would throw, so a missing probe is treated like one without an
  // answer.
  const std::optional<std::uint64_t> bytes = probe ? probe(std::filesystem::path(installPath)) : std::nullopt;
  return bytes ? static_cast<double>(*bytes) / 1048576.0 : 0.0;
}

double RequiredMegabytes(std::string_view required) {
  double value = 0;
  // from_chars ignores the locale, so "11.1" reads the same where the decimal sign is a comma.
  const auto [end, error] = std::from_chars(required.data(), required.data() + required.size(), value);
  return error == std::errc() ? value : 0.0;
}

bool IsEnoughSpace(double requiredMegabytes, double freeMegabytes) { return requiredMegabytes < freeMegabytes; }

std::string WholeMegabytesText(double megabytes) {
  // llround takes halves away from zero: 0.5 shows "1", while 0.4 becomes 0 and shows nothing.
  const long long whole = std::llround(megabytes);
  return whole == 0 ? std::string() : std::to_string(whole);
}

std::string DriveText(std::string_view installPath) {
  const std::vector<MountEntry> mounts = ReadMountTable();
  if (const MountEntry* mount = DriveOf(std::filesystem::path(installPath), mounts)) {
    return mount->mountPoint.string();
  }
  return "/";
}

std::string NotEnoughSpaceText(std::string_view drive, std::string_view required) {
  return "Not enough free space on drive " + std::string(drive) + ".\r\nInstallation requires " +
         std::string(required) + " MB.  Select\r\nCustomize to choose a different directory.";
}

}  // namespace install
