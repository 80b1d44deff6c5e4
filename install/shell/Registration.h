#pragma once

#include <cstdint>
#include <filesystem>

namespace install {

// Registers the installation after a finished install (`installed` 1) or a
// "Resume Later" (0), from the installer state:
// 1. WriteSettings with `installed`;
// 2. the running installer (ProgramPath()) copied to the install path +
//    "Install.exe", replaced atomically and executable;
// 3. the uninstall entry "...\Uninstall\<brand>" with DisplayName (the
//    brand) and UninstallString (install path + "Install.exe -u").
// Every failure is silent: an install is never undone by its registration.
void RegisterInstallation(std::uint8_t installed);

// The same with the installer file to copy given, for tests.
void RegisterInstallation(std::uint8_t installed, const std::filesystem::path& installerFile);

}  // namespace install
