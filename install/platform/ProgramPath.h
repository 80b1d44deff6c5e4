#pragma once

#include <filesystem>

namespace install {

// The full path of the running program's own file, as the kernel reports it
// through /proc/self/exe (symbolic links resolved). Empty when it cannot be
// read. The installer reads its own tag from this file, copies it into the
// install directory and checks which drive it runs from.
std::filesystem::path ProgramPath();

}  // namespace install
