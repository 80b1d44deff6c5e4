#include "install/ui/PackageList.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "install/net/PackageTransfer.h"
#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "install/platform/FileTree.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// The list's temporary: hidden, and no package is named so.
constexpr char kListTemporary[] = ".packages.tmp";

// Flushes a written file's data to the disk.
bool SyncFile(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return synced;
}

// Flushes a folder's entries (a rename in it) to the disk; best effort.
void SyncFolder(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

fs::path InstalledFolder(const fs::path& installPath) { return installPath / "installed"; }

}  // namespace

void MergePatchDirectory(const fs::path& installPath) {
  const fs::path patch = PatchFolderOf(installPath);
  MoveTree(patch, installPath);
  DeleteTree(patch);
}

bool LoadInstalledPackage(const fs::path& installPath, Package& package) {
  auto file = OpenFile(InstalledFolder(installPath) / package.name(), FileMode::Read);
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

bool WritePackageList(const fs::path& installPath, const std::vector<const Package*>& packages) {
  const fs::path folder = InstalledFolder(installPath);
  std::error_code error;
  fs::create_directories(folder, error);
  const fs::path temporary = folder / kListTemporary;
  bool written = false;
  if (auto file = OpenFile(temporary, FileMode::Create)) {
    written = WritePackageFileHeader(*file, static_cast<std::uint32_t>(packages.size()));
    for (const Package* package : packages) written = written && WritePackageRecord(*file, *package);
  }
  if (!written || !SyncFile(temporary) || std::rename(temporary.c_str(), (folder / "packages").c_str()) != 0) {
    fs::remove(temporary, error);
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace install
