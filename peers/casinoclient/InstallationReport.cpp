/*
 * Gathers a readable report from the package list file under the install folder and the brand's
 * registry key. Both helpers append to one stream in that order, and a missing list or key becomes
 * a line of text instead of an error, so the second part follows even when the first found
 * nothing.
 */
#include "peers/casinoclient/InstallationReport.h"

#include "install/state/Settings.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/platform/Registry.h"

#include <sstream>

namespace coralbay {

namespace {

void DescribePackages(std::ostream& out, const std::filesystem::path& list) {
  auto file = install::OpenFile(list, install::FileMode::Read);
  // A file that cannot be opened and one whose header cannot be read end in the same line below.
  const auto header = file ? install::ReadPackageFileHeader(*file) : std::nullopt;
  if (!header) {
    out << "no package list at " << list.string() << '\n';
    return;
  }
  out << "packages: " << header->package_count << '\n';
  for (std::uint32_t i = 0; i < header->package_count; ++i) {
    install::Package package;
    // The header's count is not relied on: with a count of 5 and a third record that fails, two
    // packages are printed, then the early end.
    if (!install::ReadPackageRecord(*file, *header, package)) {
      out << "  (the list ends early)\n";
      return;
    }
    out << "  " << package.name() << ", " << package.Size() << " bytes, "
        << (package.installed() ? "installed" : "not installed") << ", " << package.ItemCount() << " items\n";
  }
}

void DescribeSettings(std::ostream& out, std::string_view brand) {
  const install::Registry registry;
  const std::string key = install::SettingsKey(brand);
  if (!registry.KeyExists(key)) {
    out << "no settings key " << key << '\n';
    return;
  }
  out << "settings " << key << ":\n";
  for (const char* name : {"InstallPath", "MenuName", "DownloadName", "DownloadEmail", "DownloadID", "DownloadAdID",
                           "DownloadAffiliateID", "DownloadVersion"}) {
    // Absent values are left out without a word.
    if (const auto text = registry.GetString(key, name)) out << "  " << name << " = " << *text << '\n';
  }
  for (const char* name : {"Installed", "InstallDirCreated", "ShortcutDirCreated", "CreateStartMenuShortcut",
                           "CreateDesktopShortcut", "UserExists"}) {
    // Only a one-byte value is shown; the cast prints it as a number such as 1, not as a
    // character.
    if (const auto bytes = registry.GetBinary(key, name); bytes && bytes->size() == 1) {
      out << "  " << name << " = " << int(bytes->front()) << '\n';
    }
  }
}

}  // namespace

std::string InstallationReport(const std::filesystem::path& installFolder, std::string_view brand) {
  std::ostringstream out;
  out << "installed in " << installFolder.string() << '\n';
  DescribePackages(out, installFolder / "installed" / "packages");
  DescribeSettings(out, brand);
  return out.str();
}

}  // namespace coralbay
