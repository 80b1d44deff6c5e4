/*
 * Reaches things below the install folder by descriptor instead of by path. PartsOf splits a
 * relative name, OpenFolderAlong walks its folders one openat at a time from the root's
 * descriptor, and the last part is then opened, examined, renamed or unlinked relative to the
 * folder reached. The root's descriptor is opened on first need under a mutex and shared by copies
 * of an InstallRoot. Deletion also compares device and inode numbers, so it stays on one file
 * system and on the folder it looked at.
 */
#include "install/platform/InstallRoot.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "install/platform/Descriptor.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// Repeats the open when a signal interrupts it. permissions matter when flags contain O_CREAT.
// After a failure errno tells why, which CreateTemporary relies on.
int OpenAt(int folder, const char* name, int flags, mode_t permissions = 0) {
  int descriptor = -1;
  do {
    descriptor = ::openat(folder, name, flags, permissions);
  } while (descriptor < 0 && errno == EINTR);
  return descriptor;
}

// O_NOFOLLOW covers just the last part of a name. Opening one part at a time with these flags
// extends that to each folder on the way.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;

// The parts of a relative name, or none when it is absolute or has a ".."
// part. "." and empty parts (a trailing separator) are dropped.
std::optional<std::vector<std::string>> PartsOf(const fs::path& relative) {
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return std::nullopt;
  // For example "a//b/./c/" gives a, b, c, while an empty name gives an empty list, which stands
  // for the starting folder.
  std::vector<std::string> parts;
  for (const fs::path& part : relative) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    parts.push_back(part.string());
  }
  return parts;
}

// Opens the folder reached by parts from folder, creating missing ones when
// asked. -1 on failure.
int OpenFolderAlong(int folder, const std::vector<std::string>& parts, std::size_t count, bool create) {
  // Works on a duplicate, so the caller's descriptor stays open and a count of 0 still returns a
  // descriptor that the caller owns.
  Descriptor current(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  for (std::size_t i = 0; i < count; ++i) {
    if (current.get() < 0) return -1;
    if (create) ::mkdirat(current.get(), parts[i].c_str(), 0777);  // an existing folder is fine
    // The argument is evaluated before Reset runs, so the parent is still open for this openat. A
    // mkdirat that failed for another reason than an existing folder shows up here as -1.
    current.Reset(OpenAt(current.get(), parts[i].c_str(), kFolderFlags));
  }
  return current.Release();
}

// Deletes every entry of the open folder, depth first, by descriptor. Links
// go as links; a folder on another device (a mount point) is left alone.
void DeleteEntries(int folder, dev_t device) {
  // closedir closes the descriptor it was given; the duplicate keeps folder usable for the
  // deletions after it.
  const int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DIR* directory = ::fdopendir(listing);
  if (!directory) {
    ::close(listing);
    return;
  }
  // Names are collected first because deleting while reading a folder leaves it open which entries
  // readdir still returns. It also means that no listing stays open during the recursion.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(directory);
  for (const std::string& name : names) {
    struct stat status {};
    // Without following, a link to a folder is not a folder here and is unlinked below like a
    // file.
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(status.st_mode)) {
      ::unlinkat(folder, name.c_str(), 0);
      continue;
    }
    if (status.st_dev != device) continue;  // another file system mounted here
    const Descriptor child(OpenAt(folder, name.c_str(), kFolderFlags));
    struct stat opened {};
    // The entry may have been swapped for another folder meanwhile: only the
    // one looked at is walked.
    if (child.get() < 0 || ::fstat(child.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino) {
      continue;
    }
    DeleteEntries(child.get(), device);
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

std::string RandomEnding() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937 generator{std::random_device{}()};
  // Both bounds are inclusive. The array has 62 characters and a closing zero, so sizeof is 63 and
  // the last index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string ending(6, 'x');
  for (char& c : ending) c = kLetters[pick(generator)];
  return ending;
}

}  // namespace

// "/a/b/" stays as it is and passes; "/a//b" becomes "/a/b" and "/a/../b" becomes "/b", so both
// fail. A zero byte is refused because the system calls would end the path there. "/" passes here
// and is refused by FromPath.
bool IsAbsoluteNormalPath(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos) return false;
  const fs::path path{std::string(text)};
  return path.lexically_normal().string() == text;
}

// O_NONBLOCK keeps the open from waiting when the name is a pipe without a writer. The type is
// checked on the open descriptor, so it belongs to the very file returned, and the flag is then
// cleared for normal reading.
int OpenRegularFileNoFollow(const fs::path& path) {
  Descriptor file(OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return -1;
  return file.Release();
}

// The folder's descriptor, opened the first time the folder is found.
struct InstallRoot::Shared {
  // Copies of a root may ask for the descriptor from several threads; the lock lets one of them
  // open it.
  std::mutex mutex;
  int descriptor = -1;  // owned once opened
  ~Shared() {
    if (descriptor >= 0) ::close(descriptor);
  }
};

InstallRoot::InstallRoot(fs::path path) : path_(std::move(path)), shared_(std::make_shared<Shared>()) {}

std::optional<InstallRoot> InstallRoot::FromPath(const fs::path& path) {
  if (!IsAbsoluteNormalPath(path.native())) return std::nullopt;
  // "/home/u/Coralbay/" becomes "/home/u/Coralbay". With the separator left on, the system would
  // follow a link in the last part despite O_NOFOLLOW.
  fs::path folder = path;
  while (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  if (!folder.has_relative_path()) return std::nullopt;  // "/" itself
  return InstallRoot(std::move(folder));
}

// A failed open is tried again at the next call, so a folder created later is found. Once open,
// the descriptor is kept until the last copy is gone, even if the path comes to name something
// else.
int InstallRoot::descriptor() const {
  const std::lock_guard lock(shared_->mutex);
  if (shared_->descriptor < 0) shared_->descriptor = OpenAt(AT_FDCWD, path_.c_str(), kFolderFlags);
  return shared_->descriptor;
}

bool InstallRoot::Exists() const { return descriptor() >= 0; }

bool InstallRoot::Create(bool* created) const {
  if (created) *created = false;
  if (Exists()) return true;
  // The result comes from Exists, not from mkdir: a folder that another process made in between
  // gives true with created false, while a link in its place gives false.
  const bool made = ::mkdir(path_.c_str(), 0777) == 0;
  if (created) *created = made;
  return Exists();
}

int InstallRoot::OpenFile(const fs::path& relative, int flags, bool createFolders, unsigned permissions) const {
  const auto parts = PartsOf(relative);
  if (!parts || parts->empty()) return -1;
  if (createFolders) Create();
  const int root = descriptor();
  if (root < 0) return -1;
  // For "a/b/c.txt" the walk opens a and b; c.txt is left for the openat below with the caller's
  // flags.
  const Descriptor folder(OpenFolderAlong(root, *parts, parts->size() - 1, createFolders));
  if (folder.get() < 0) return -1;
  return OpenAt(folder.get(), parts->back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, permissions);
}

int InstallRoot::CreateTemporary(const fs::path& folder, std::string_view prefix, fs::path& name) const {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = folder / (std::string(prefix) + RandomEnding());
    const int file = OpenFile(candidate, O_WRONLY | O_CREAT | O_EXCL, true, 0600);
    if (file >= 0) {
      name = candidate;
      return file;
    }
    // O_EXCL fails with EEXIST when the name is taken, even by a link. A new ending can help in
    // that case alone.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool InstallRoot::CreateFolders(const fs::path& relative) const {
  const auto parts = PartsOf(relative);
  if (!parts) return false;
  Create();
  const int root = descriptor();
  if (root < 0) return false;
  // The count includes the last part, unlike in OpenFile. An empty name creates just the install
  // folder.
  return Descriptor(OpenFolderAlong(root, *parts, parts->size(), true)).get() >= 0;
}

namespace {

// Examines the last part through its parent's descriptor. An empty name gives false, so
// IsFolder("") is false even when the install folder exists; Exists answers that.
bool StatusBelow(const InstallRoot& root, const fs::path& relative, struct stat& status) {
  const auto parts = PartsOf(relative);
  if (!parts || parts->empty() || root.descriptor() < 0) return false;
  const Descriptor folder(OpenFolderAlong(root.descriptor(), *parts, parts->size() - 1, false));
  return folder.get() >= 0 && ::fstatat(folder.get(), parts->back().c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

bool InstallRoot::IsFile(const fs::path& relative) const {
  struct stat status {};
  return StatusBelow(*this, relative, status) && S_ISREG(status.st_mode);
}

bool InstallRoot::IsFolder(const fs::path& relative) const {
  struct stat status {};
  return StatusBelow(*this, relative, status) && S_ISDIR(status.st_mode);
}

std::vector<std::string> InstallRoot::FileNames(const fs::path& relative) const {
  std::vector<std::string> names;
  const auto parts = PartsOf(relative);
  if (!parts || descriptor() < 0) return names;
  const int folder = OpenFolderAlong(descriptor(), *parts, parts->size(), false);
  if (folder < 0) return names;
  // From here the listing owns folder, and closedir closes it; fstatat may use the number until
  // then.
  DIR* directory = ::fdopendir(folder);
  if (!directory) {
    ::close(folder);
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) {
    struct stat status {};
    if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(directory);
  return names;
}

bool InstallRoot::RemoveFile(const fs::path& relative) const {
  const auto parts = PartsOf(relative);
  if (!parts || parts->empty() || descriptor() < 0) return false;
  const Descriptor folder(OpenFolderAlong(descriptor(), *parts, parts->size() - 1, false));
  // Flag 0 makes unlinkat refuse a folder.
  return folder.get() >= 0 && ::unlinkat(folder.get(), parts->back().c_str(), 0) == 0;
}

bool InstallRoot::Rename(const fs::path& from, const fs::path& to) const {
  const auto fromParts = PartsOf(from);
  const auto toParts = PartsOf(to);
  if (!fromParts || !toParts || fromParts->empty() || toParts->empty() || descriptor() < 0) return false;
  const Descriptor fromFolder(OpenFolderAlong(descriptor(), *fromParts, fromParts->size() - 1, false));
  // Folders along to are created before the rename is tried, so they remain even when from turns
  // out to be missing.
  const Descriptor toFolder(OpenFolderAlong(descriptor(), *toParts, toParts->size() - 1, true));
  return fromFolder.get() >= 0 && toFolder.get() >= 0 &&
         ::renameat(fromFolder.get(), fromParts->back().c_str(), toFolder.get(), toParts->back().c_str()) == 0;
}

bool InstallRoot::SetPermissions(const fs::path& relative, unsigned permissions) const {
  // fchmod needs an open file, so the caller must be allowed to read it. OpenFile refuses a link,
  // and O_NONBLOCK avoids waiting on a pipe.
  const Descriptor file(OpenFile(relative, O_RDONLY | O_NONBLOCK));
  return file.get() >= 0 && ::fchmod(file.get(), permissions) == 0;
}

void InstallRoot::DeleteTree(const fs::path& relative) const {
  const auto parts = PartsOf(relative);
  if (!parts || parts->empty() || descriptor() < 0) return;
  struct stat root {};
  if (::fstat(descriptor(), &root) != 0) return;
  const Descriptor folder(OpenFolderAlong(descriptor(), *parts, parts->size() - 1, false));
  if (folder.get() < 0) return;
  const char* leaf = parts->back().c_str();
  struct stat status {};
  if (::fstatat(folder.get(), leaf, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    ::unlinkat(folder.get(), leaf, 0);
    return;
  }
  // The tree is itself a mount point: neither it nor its content is touched.
  if (status.st_dev != root.st_dev) return;
  const Descriptor tree(OpenAt(folder.get(), leaf, kFolderFlags));
  if (tree.get() < 0) return;
  // The folder's own removal below succeeds only if the walk left nothing in it.
  DeleteEntries(tree.get(), root.st_dev);
  ::unlinkat(folder.get(), leaf, AT_REMOVEDIR);
}

namespace {

// Removes the folder of root from its parent while the entry there is still
// the folder root opened.
bool RemoveRootFolder(const InstallRoot& root) {
  struct stat opened {};
  if (root.descriptor() < 0 || ::fstat(root.descriptor(), &opened) != 0) return false;
  const Descriptor parent(OpenAt(AT_FDCWD, root.path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string name = root.path().filename().string();
  // The same device and inode mean the same folder. If it was renamed or replaced since it was
  // opened, the entry found here differs and stays.
  struct stat status {};
  if (parent.get() < 0 || ::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      status.st_dev != opened.st_dev || status.st_ino != opened.st_ino) {
    return false;
  }
  return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

void InstallRoot::DeleteAll() const {
  struct stat root {};
  if (descriptor() < 0 || ::fstat(descriptor(), &root) != 0) return;
  // Emptying goes through the open descriptor and so reaches the opened folder wherever it now
  // lies; the name matters only for the last step.
  DeleteEntries(descriptor(), root.st_dev);
  RemoveRootFolder(*this);
}

// Needs no check of its own for emptiness: the system refuses to remove a folder that still has
// entries, which gives false.
bool InstallRoot::RemoveIfEmpty() const { return RemoveRootFolder(*this); }

}  // namespace install
