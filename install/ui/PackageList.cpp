#include "install/ui/PackageList.h"

#include <fcntl.h>
#include <unistd.h>


#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/platform/AtomicFile.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// The list's temporary: hidden, and no package is named so.
constexpr char kListTemporary[] = ".packages.tmp.";

// The folder of the package list and the package files.
constexpr char kInstalledFolder[] = "installed";

// Flushes a folder's entries (a rename in it) to the disk; best effort.
void SyncFolder(const InstallRoot& root, const fs::path& relative) {
  const int descriptor = root.OpenFile(relative, O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

bool LoadInstalledPackage(const InstallRoot& root, Package& package) {
  auto file = OpenFileBelow(root, fs::path(kInstalledFolder) / package.name(), FileMode::Read);
  if (!file) return false;
  const auto header = ReadPackageFileHeader(*file);
  if (!header) return false;
  Package read;
  if (!ReadPackageRecord(*file, *header, read)) return false;
  package.TakeContentFrom(read);
  return true;
}

void LinkInstalled(const std::vector<Package*>& packages) {
  Package* previous = nullptr;
  for (Package* package : packages) {
    package->SetInstalled(true, false);
    package->SetPrev(previous);
    package->SetNext(nullptr);
    if (previous) previous->SetNext(package);
    previous = package;
  }
}

bool WritePackageList(const InstallRoot& root, const std::vector<const Package*>& packages) {
  // A temporary of a unique name, created new: nothing planted under a
  // known name is ever written through, and neither is the folder. A run
  // killed while it wrote the list left its temporary: it goes first.
  RemoveStaleTemporaries(root, kInstalledFolder, kListTemporary);
  fs::path temporary;
  const int descriptor = root.CreateTemporary(kInstalledFolder, kListTemporary, temporary);
  if (descriptor < 0) return false;
  ::close(descriptor);
  bool written = false;
  if (auto file = OpenFileBelow(root, temporary, FileMode::Create)) {
    written = WritePackageFileHeader(*file, static_cast<std::uint32_t>(packages.size()));
    for (const Package* package : packages) written = written && WritePackageRecord(*file, *package);
    written = written && file->Sync();
  }
  if (!written || !root.Rename(temporary, fs::path(kInstalledFolder) / "packages")) {
    root.RemoveFile(temporary);
    return false;
  }
  SyncFolder(root, kInstalledFolder);
  return true;
}

}  // namespace install
