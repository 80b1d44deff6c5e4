#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace install {

// The bytes free to an unprivileged user on the file system that holds
// `path`. The path need not exist yet: the nearest existing folder above it
// is asked; a relative path counts from the working folder. Nothing when no
// folder of the path can be asked, for an empty path, and for a relative
// path while the working folder is gone.
std::optional<std::uint64_t> FreeDiskSpace(const std::filesystem::path& path);

}  // namespace install
