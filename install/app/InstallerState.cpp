/*
 * Holds the installer's one state, built on the first call.
 */
#include "install/app/InstallerState.h"

namespace install {

InstallerState& Installer() {
  static InstallerState state;
  return state;
}

}  // namespace install
