/*
 * Holds the shared state in a function-local static, constructed on first call.
 */
#include "install/state/InstallerState.h"

namespace install {

InstallerState& Installer() {
  static InstallerState state;
  return state;
}

}  // namespace install
