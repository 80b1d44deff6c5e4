#pragma once

#include <filesystem>

namespace install {

// Starts `program` with no arguments, detached in a session of its own, and
// does not wait for it (WinExec of the casino client). The executable bit is
// added first when the program cannot be run without it, since files unpacked
// or downloaded by the installer lack it; a runnable file is left untouched. When adding
// it is refused the start is tried anyway.
// False when the program could not be started.
bool StartProgram(const std::filesystem::path& program);

}  // namespace install
