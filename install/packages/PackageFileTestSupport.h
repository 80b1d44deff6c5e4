#pragma once

// For tests only: reading back a whole package file (a package list) with
// the package-file reader, to check what the installer wrote.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"

namespace install {

// The records of the package file at `path`, up to the first that cannot be
// read; none when the file is missing or its header is not read.
inline std::vector<Package> ReadPackagesFrom(const std::filesystem::path& path) {
  std::vector<Package> packages;
  auto file = OpenFile(path, FileMode::Read);
  if (!file) return packages;
  const auto header = ReadPackageFileHeader(*file);
  for (std::uint32_t i = 0; header && i < header->package_count; ++i) {
    Package package;
    if (!ReadPackageRecord(*file, *header, package)) break;
    packages.push_back(std::move(package));
  }
  return packages;
}

}  // namespace install
