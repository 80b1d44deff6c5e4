#pragma once

// What a package server serves: the packages under its root folder, one
// folder per package holding the tree of files that package installs, read
// once at start-up with each file's size and MD4 digest. Each file also keeps
// the data blocks of a fresh download once they have been made, so that they
// are encoded once and not again for every client.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/packages/Md4.h"
#include "peers/common/SharedBytes.h"

namespace packageserver {

class FreshEncoding;

struct ServedFile {
  std::string name;                  // relative to the package folder, '/'-separated
  std::filesystem::path path;        // where it is read from
  std::uint32_t size = 0;
  install::Md4Digest digest{};       // of the whole file
  // The data blocks (wire bytes) of a download from offset 0 without an
  // installed copy: mapped from the cache file, or made by this server, once
  // they are all made; none until then.
  std::shared_ptr<const peers::SharedBytes> freshBlocks;
  bool freshInMemory = false;        // freshBlocks were made here and count in cacheUsed
  // Those blocks while they are being made, for every fresh download of the
  // file meanwhile to read; none when nobody is making them.
  std::shared_ptr<FreshEncoding> building;
};

struct ServedPackage {
  std::string name;                  // the folder's name, e.g. "Lobby"
  std::vector<ServedFile> files;     // empty files first, then by name
  std::uint32_t total = 0;           // the sum of the file sizes
};

class Catalog {
 public:
  // Reads every package folder under root. Plain files at the top of root
  // are not packages and are skipped. Fails, saying why, on a package that
  // breaks the rules of PackageRules.h, a symbolic link or special file
  // inside a package (nothing outside root is ever served), or a file that
  // cannot be read.
  static std::optional<Catalog> Load(const std::filesystem::path& root, std::string* error);

  // The package of that name, or none.
  ServedPackage* Find(std::string_view name);
  const std::vector<ServedPackage>& packages() const { return packages_; }
  std::vector<ServedPackage>& packages() { return packages_; }
  // The folder the packages were read from.
  const std::filesystem::path& root() const { return root_; }

  // Takes the fresh encodings of the caches beside the package folders
  // (FreshCache.h) whose entries still match their files by name, size and
  // MD4. They are mapped, not read: they stay in the page cache and do not
  // count against cacheLimit. Returns the number of non-empty files left
  // without one.
  std::size_t LoadFreshCaches();

  // Bytes of fresh-download blocks made by the server that all files may
  // keep in memory together; past it further files are encoded per client.
  std::size_t cacheLimit = std::size_t{512} << 20;
  std::size_t cacheUsed = 0;

 private:
  std::vector<ServedPackage> packages_;  // by name
  std::filesystem::path root_;
};

}  // namespace packageserver
