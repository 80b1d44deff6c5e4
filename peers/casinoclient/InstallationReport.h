#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace coralbay {

// What the casino client stand-in knows about its installation, as lines of
// text: the folder it runs from, each record of the package list
// "installed/packages" in that folder (name, size, installed or not, item
// count), and the values of the brand's settings key in the registry
// stand-in. A missing list or key is said so in its place.
std::string InstallationReport(const std::filesystem::path& installFolder, std::string_view brand);

}  // namespace coralbay
