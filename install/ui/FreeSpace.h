#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace install {

// The free-space figures of the welcome and customize dialogs.

// Bytes free on the drive of a path (FreeDiskSpace by default; tests inject
// a fixed figure).
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

// The free megabytes (bytes / 1 048 576) on the drive of `installPath`;
// 0 when the probe cannot tell.
double FreeMegabytes(std::string_view installPath, const FreeSpaceProbe& probe);

// The required megabytes of string-table entry 19 ("11.1"), read as a
// decimal number; 0 for a text that is no number.
double RequiredMegabytes(std::string_view required);

// The check passes only when the required figure is strictly below the
// free one: "11.1" with exactly 11.1 MB free is not enough.
bool IsEnoughSpace(double requiredMegabytes, double freeMegabytes);

// Whole megabytes to the nearest one, as the customize dialog shows them;
// empty when that is 0.
std::string WholeMegabytesText(double megabytes);

// The drive of `installPath` as the texts name it: the mount point holding
// it (the drive root "C:\" of Windows).
std::string DriveText(std::string_view installPath);

// "Not enough free space on drive %s.\r\nInstallation requires %s MB.
// Select\r\nCustomize to choose a different directory." filled in.
std::string NotEnoughSpaceText(std::string_view drive, std::string_view required);

}  // namespace install
