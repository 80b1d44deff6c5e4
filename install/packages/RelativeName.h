#pragma once

// Names from outside (a server's file list, an archive's members) that are
// to become paths below a folder of ours.

#include <string_view>

namespace install {

// True when name may become a path below a folder without leaving it: not
// empty, no NUL byte, not absolute, no drive ("C:"), and no ".." component,
// '/' and '\' both counting as separators.
bool IsSafeRelativeName(std::string_view name);

}  // namespace install
