/*
 * Uses the error_code overload of read_symlink, so a failure gives an empty path, not an
 * exception.
 */
#include "install/platform/ProgramPath.h"

#include <system_error>

namespace install {

std::filesystem::path ProgramPath() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return path;
}

}  // namespace install
