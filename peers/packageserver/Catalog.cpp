/*
 * Builds the list of served packages by walking the folder tree, checking and hashing each file,
 * and can then attach cached blocks to the files. Load handles the top level and hands each
 * package folder to LoadPackage, which calls Digest per file; one refused entry fails the entire
 * load with a message. LoadFreshCaches needs a loaded catalog, because it matches cache entries by
 * the digests computed there. Files and packages are sorted after the walk, so their order does
 * not depend on the order the directories are read in.
 */
#include "peers/packageserver/Catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "peers/packageserver/FreshCache.h"
#include "peers/packageserver/PackageRules.h"

namespace packageserver {

namespace fs = std::filesystem;

namespace {

// The MD4 digest of the file at path, read in large pieces.
std::optional<install::Md4Digest> Digest(const fs::path& path, std::uint64_t size) {
  // O_NOFOLLOW makes the open fail if the last part of the path has become a symbolic link since
  // the walk looked at its type.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  install::Md4 md4;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  std::uint64_t read = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      close(fd);
      return std::nullopt;
    }
    // An empty file gets here on its first read and yields the MD4 of no bytes.
    if (got == 0) break;
    md4.Update(std::span(buffer).first(static_cast<std::size_t>(got)));
    read += static_cast<std::uint64_t>(got);
  }
  close(fd);
  if (read != size) return std::nullopt;  // changed while we read it
  return md4.Finish();
}

bool LoadPackage(const fs::path& folder, ServedPackage& package, std::string* error) {
  std::error_code code;
  std::uint64_t total = 0;
  // Errors of the walk arrive in code instead of as exceptions: the loop stops once it is set, and
  // the check after the loop turns it into the message.
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, code), end; !code && it != end;
       it.increment(code)) {
    // The status is that of the entry itself, not of a link's target, so a symbolic link is
    // neither folder nor plain file below and is refused.
    const fs::file_status status = it->symlink_status(code);
    if (code) break;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    const std::string where = package.name + "/" + name;
    // The iterator still descends into the folder; only the folder itself gets no entry, so an
    // empty one leaves no trace in the package.
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status)) {
      *error = where + ": only plain files are served (no symbolic links or special files)";
      return false;
    }
    if (const std::string problem = FileNameProblem(name); !problem.empty()) {
      *error = where + ": " + problem;
      return false;
    }
    const std::uint64_t size = it->file_size(code);
    if (code) break;
    if (size >= kSizeLimit) {
      *error = where + ": a file must be smaller than 2 GiB";
      return false;
    }
    total += size;
    // Both size and the earlier total are below the limit here, so the sum cannot overflow, and
    // the later casts to 32 bits lose nothing.
    if (total >= kSizeLimit) {
      *error = package.name + ": the files of a package must add up to less than 2 GiB";
      return false;
    }
    // Tested before the push, so a package may hold exactly the limit and the next file fails.
    if (package.files.size() == kMaxFilesPerPackage) {
      *error = package.name + ": a package holds at most 255 files";
      return false;
    }
    // Hashing reads the whole file, so it comes after the cheap checks.
    const auto digest = Digest(it->path(), size);
    if (!digest) {
      *error = where + ": cannot be read";
      return false;
    }
    package.files.push_back({name, it->path(), static_cast<std::uint32_t>(size), *digest, nullptr, false, nullptr});
  }
  if (code) {
    *error = package.name + ": " + code.message();
    return false;
  }
  // Empty files first: an installer that ends a package once it has
  // received the package's total would never ask for empty files listed
  // after the last byte.
  std::sort(package.files.begin(), package.files.end(), [](const ServedFile& a, const ServedFile& b) {
    // False sorts before true: an empty "b" comes ahead of a five-byte "a", and names decide
    // within each group.
    return std::pair(a.size != 0, a.name) < std::pair(b.size != 0, b.name);
  });
  package.total = static_cast<std::uint32_t>(total);
  return true;
}

}  // namespace

std::optional<Catalog> Catalog::Load(const fs::path& root, std::string* error) {
  std::error_code code;
  if (!fs::is_directory(root, code)) {
    *error = root.string() + ": not a folder";
    return std::nullopt;
  }
  Catalog catalog;
  catalog.root_ = root;
  for (fs::directory_iterator it(root, code), end; !code && it != end; it.increment(code)) {
    const fs::file_status status = it->symlink_status(code);
    if (code) break;
    if (!fs::is_directory(status)) {
      // Other entries that are not folders are skipped, but a link is reported, since it may have
      // been meant as a package.
      if (fs::is_symlink(status)) {
        *error = it->path().string() + ": a package must be a folder, not a symbolic link";
        return std::nullopt;
      }
      continue;
    }
    ServedPackage package;
    package.name = it->path().filename().string();
    if (const std::string problem = PackageNameProblem(package.name); !problem.empty()) {
      *error = package.name + ": " + problem;
      return std::nullopt;
    }
    // LoadPackage has already filled in the message.
    if (!LoadPackage(it->path(), package, error)) return std::nullopt;
    catalog.packages_.push_back(std::move(package));
  }
  if (code) {
    *error = root.string() + ": " + code.message();
    return std::nullopt;
  }
  std::sort(catalog.packages_.begin(), catalog.packages_.end(),
            [](const ServedPackage& a, const ServedPackage& b) { return a.name < b.name; });
  return catalog;
}

std::size_t Catalog::LoadFreshCaches() {
  std::size_t missing = 0;
  for (ServedPackage& package : packages_) {
    std::vector<FreshEntry> entries = ReadFreshCache(FreshCachePath(root_, package.name));
    for (ServedFile& file : package.files) {
      // Files that already have blocks are left as they are and not counted as missing, so a
      // second call only fills gaps.
      if (file.size == 0 || file.freshBlocks) continue;
      const auto entry = std::find_if(entries.begin(), entries.end(), [&file](const FreshEntry& e) {
        // A file whose content changed without changing its length still fails on the digest, so
        // outdated blocks are not attached.
        return e.name == file.name && e.size == file.size && e.digest == file.digest;
      });
      if (entry == entries.end()) {
        ++missing;
        continue;
      }
      // The blocks are moved out of the entry, which works because names within a package are
      // unique and no second file will match it. freshInMemory stays false, keeping these bytes
      // out of cacheUsed.
      file.freshBlocks = std::make_shared<const peers::SharedBytes>(std::move(entry->blocks));
    }
  }
  return missing;
}

// The result points into packages_, so adding or removing packages can leave it dangling. Names
// are compared exactly, including case.
ServedPackage* Catalog::Find(std::string_view name) {
  for (ServedPackage& package : packages_) {
    if (package.name == name) return &package;
  }
  return nullptr;
}

}  // namespace packageserver
