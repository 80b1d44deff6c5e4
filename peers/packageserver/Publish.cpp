/*
 * Checks a folder of packages in full, then builds the served root from it in a second pass.
 * Publish has ReadPackage fill a SourcePackage from a package folder, and nothing is written until
 * the whole list has passed. It then copies the files into a staging folder beside the target,
 * lets WritePackageFile describe them, stores their encoded form with WriteFreshCache, and renames
 * the staging folder to the target. The package file lists its own size, so PackageFileSize works
 * that out before the file exists, and both passes rely on it.
 */
#include "peers/packageserver/Publish.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "install/packages/FileHandle.h"
#include "install/packages/Package.h"
#include "install/packages/PackageFile.h"
#include "peers/packageserver/FreshCache.h"
#include "peers/packageserver/PackageRules.h"

namespace packageserver {

namespace fs = std::filesystem;

namespace {

// One file to copy, with the size found while checking; limits, item values and totals are
// computed from this size.
struct SourceFile {
  std::string name;     // relative, '/'-separated
  fs::path path;        // in the source folder
  std::uint64_t size;
};

// Publish sets the name before it calls ReadPackage, which derives the package file's name from it
// and fills the list, sorted by name.
struct SourcePackage {
  std::string name;
  fs::path folder;
  std::vector<SourceFile> files;      // without the package file
  std::string packageFileName;        // "installed/<name>"
  bool replacesPackageFile = false;   // the source had its own
};

// Always returns false, so a caller can store the reason and leave in one return statement; error
// must not be null.
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

// Bytes of the package file for package: the header, the record with the
// name, and an item per file (the package file itself included).
std::uint64_t PackageFileSize(const SourcePackage& package) {
  // Only name lengths and the number of files matter, so the result is known before any item is
  // written. For Lobby with art/table.bin, empty and lobby.txt, the names add 5 + 13 + 5 + 9 + 15
  // = 47 bytes to the header, one package record and four item records.
  std::uint64_t size = install::kPackageFileHeaderSize + install::kPackageRecordSize + package.name.size();
  for (const SourceFile& file : package.files) size += install::kPackageItemRecordSize + file.name.size();
  return size + install::kPackageItemRecordSize + package.packageFileName.size();
}

// Collects the files below folder, at any depth. Filesystem errors end the loop through code and
// are reported once after it; a broken rule returns at once.
bool ReadPackage(const fs::path& folder, SourcePackage& package, std::string* error) {
  package.packageFileName = "installed/" + package.name;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, code), end; !code && it != end;
       it.increment(code)) {
    // symlink_status looks at the entry itself, so a link is seen as a link and refused below,
    // even when it points to a plain file or a folder.
    const fs::file_status status = it->symlink_status(code);
    if (code) break;
    // Folders are not recorded, only created later for the files in them, so an empty folder does
    // not reach the root.
    if (fs::is_directory(status)) continue;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    const std::string where = package.name + "/" + name;
    if (!fs::is_regular_file(status)) return Fail(error, where + ": only plain files can be published (no symbolic links or special files)");
    if (const std::string problem = FileNameProblem(name); !problem.empty()) return Fail(error, where + ": " + problem);
    // The package file goes to installed/<name>: a plain file named
    // "installed" would stand where that folder must be.
    if (name == "installed") return Fail(error, where + ": a plain file cannot be named installed; the package file goes to the folder installed/");
    const std::uint64_t size = it->file_size(code);
    if (code) break;
    if (size >= kSizeLimit) return Fail(error, where + ": a file must be smaller than 2 GiB");
    // A package file from the source has passed the same kind, name and size checks by now, but is
    // neither listed nor counted. Listing it would give the record two items with the same name.
    if (name == package.packageFileName) {
      package.replacesPackageFile = true;  // ours takes its place
      continue;
    }
    package.files.push_back({name, it->path(), size});
    // The extra one is the package file: 254 source files make 255 and pass, one more makes 256
    // and is refused.
    if (package.files.size() + 1 > kMaxFilesPerPackage) {
      return Fail(error, package.name + ": a package holds at most 255 files, its package file installed/" +
                             package.name + " among them");
    }
  }
  if (code) return Fail(error, package.name + ": " + code.message());
  // The iterator returns entries in no fixed order; sorting keeps the item order the same from run
  // to run.
  std::sort(package.files.begin(), package.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  // The sum includes the package file. Files can pass their own limit while the package fails, as
  // two files of 1 GiB do.
  std::uint64_t total = PackageFileSize(package);
  for (const SourceFile& file : package.files) total += file.size;
  if (total >= kSizeLimit) return Fail(error, package.name + ": the files of a package must add up to less than 2 GiB");
  return true;
}

// The package must have passed ReadPackage: its total below 2 GiB is what lets the 32-bit casts
// here keep the sizes intact.
bool WritePackageFile(const fs::path& path, const SourcePackage& package, std::string* error) {
  install::Package record;
  record.SetName(package.name);
  install::Package::Items items;
  std::uint64_t total = 0;
  for (const SourceFile& file : package.files) {
    items.push_back(std::make_unique<install::PackageItem>(file.name, "", static_cast<std::uint32_t>(file.size)));
    total += file.size;
  }
  const std::uint64_t own = PackageFileSize(package);
  // The package file is its own last item, after the sorted source files, with a computed size
  // because it is not written yet.
  items.push_back(std::make_unique<install::PackageItem>(package.packageFileName, "", static_cast<std::uint32_t>(own)));
  record.SetItems(std::move(items));
  record.SetSize(static_cast<std::uint32_t>(total + own));
  std::error_code code;
  fs::create_directories(path.parent_path(), code);
  auto file = install::OpenFile(path, install::FileMode::Create);
  if (!file || !install::WritePackageFileHeader(*file, 1) || !install::WritePackageRecord(*file, record)) {
    return Fail(error, path.string() + ": cannot be written");
  }
  return true;
}

}  // namespace

// Both error and report must point to real objects; lines are appended to what report already
// holds.
bool Publish(const fs::path& source, const fs::path& target, std::string* error, std::vector<std::string>* report) {
  std::error_code code;
  if (!fs::is_directory(source, code)) return Fail(error, source.string() + ": not a folder");
  // A trailing separator ("packages/") names the same folder; without it the
  // staging folder's name and the root-inside-source check see the folder itself.
  const auto full = [&code](const fs::path& path) {
    // weakly_canonical accepts a path whose end does not exist yet, as the target's may not, and
    // resolves symbolic links in the part that does.
    fs::path canonical = fs::weakly_canonical(path, code);
    return canonical.has_filename() ? canonical : canonical.parent_path();
  };
  const fs::path sourceFull = full(source);
  const fs::path targetFull = full(target);
  if (code) return Fail(error, target.string() + ": " + code.message());
  // Compares whole path components: with source /a/b, target /a/b/root uses up all of the source
  // and is refused, while /a/bc differs at the last name and passes. Equal paths are refused too.
  const auto [sourceEnd, targetAt] = std::mismatch(sourceFull.begin(), sourceFull.end(), targetFull.begin(), targetFull.end());
  if (sourceEnd == sourceFull.end()) return Fail(error, target.string() + ": the root must not lie inside the source folder");
  if (fs::exists(target, code) && !(fs::is_directory(target, code) && fs::is_empty(target, code))) {
    return Fail(error, target.string() + ": exists and is not an empty folder; publish into a new folder");
  }

  // Check everything before anything is written.
  std::vector<SourcePackage> packages;
  for (fs::directory_iterator it(source, code), end; !code && it != end; it.increment(code)) {
    const fs::file_status status = it->symlink_status(code);
    // Tested before the folder check, because symlink_status does not call a linked folder a
    // directory, and it would be skipped without a word.
    if (fs::is_symlink(status)) return Fail(error, it->path().string() + ": a package must be a folder, not a symbolic link");
    if (!fs::is_directory(status)) continue;
    SourcePackage package;
    package.name = it->path().filename().string();
    package.folder = it->path();
    if (const std::string problem = PackageNameProblem(package.name); !problem.empty()) {
      return Fail(error, package.name + ": " + problem);
    }
    if (!ReadPackage(it->path(), package, error)) return false;
    packages.push_back(std::move(package));
  }
  if (code) return Fail(error, source.string() + ": " + code.message());
  if (packages.empty()) return Fail(error, source.string() + ": holds no package folders");
  std::sort(packages.begin(), packages.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

  // Build beside the target and move it into place at the end.
  const fs::path staging = targetFull.parent_path() / ("." + targetFull.filename().string() + ".publishing-" + std::to_string(getpid()));
  // Leftovers under the same process id would end up in the root, or make copy_file fail, since it
  // does not overwrite by default.
  fs::remove_all(staging, code);
  // Uses its own error code, so trouble while cleaning up does not replace the reason being
  // reported.
  const auto abandon = [&](std::string text) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return Fail(error, std::move(text));
  };
  for (const SourcePackage& package : packages) {
    for (const SourceFile& file : package.files) {
      const fs::path to = staging / package.name / file.name;
      fs::create_directories(to.parent_path(), code);
      if (code || !fs::copy_file(file.path, to, code) || code) {
        return abandon(package.name + "/" + file.name + ": cannot be copied: " + code.message());
      }
    }
    // The package file must be in staging before the encoding loop, which reads it there like the
    // copied files.
    if (!WritePackageFile(staging / package.name / package.packageFileName, package, error)) return abandon(*error);
    // The fresh encoding of every file, so that a server started on the root
    // serves its first clients without encoding.
    std::vector<FreshEntry> fresh;
    std::uint64_t freshBytes = 0;
    std::vector<std::string> names{package.packageFileName};
    for (const SourceFile& file : package.files) names.push_back(file.name);
    for (const std::string& name : names) {
      auto entry = MakeFreshEntry(staging / package.name / name, name);
      if (!entry) return abandon(package.name + "/" + name + ": cannot be encoded");
      // Counted before the entry is moved into the list on the next line.
      freshBytes += entry->blocks.size();
      fresh.push_back(std::move(*entry));
    }
    if (!WriteFreshCache(FreshCachePath(staging, package.name), fresh, error)) return abandon(*error);
    std::uint64_t total = PackageFileSize(package);
    for (const SourceFile& file : package.files) total += file.size;
    report->push_back(package.name + ": " + std::to_string(package.files.size() + 1) + " files, " +
                      std::to_string(total) + " bytes, " + std::to_string(freshBytes) + " bytes encoded" +
                      (package.replacesPackageFile ? " (its own installed/" + package.name + " was replaced)" : ""));
  }
  // An empty target folder makes way for the rename. remove does not delete a folder with content,
  // so one filled since the check above is kept and the rename fails.
  if (fs::exists(targetFull, code)) fs::remove(targetFull, code);
  // Staging shares the target's parent folder because a rename cannot cross file systems; one step
  // then makes the whole root appear.
  fs::rename(staging, targetFull, code);
  if (code) return abandon(target.string() + ": " + code.message());
  return true;
}

}  // namespace packageserver
