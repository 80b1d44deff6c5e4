#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// The install folder, the one place the installer writes, moves and deletes
// below. Every user of the folder (the package transfer and its staging
// folder, the merge, the package list, the shortcuts' icon, the installer's
// own copy, the CD extraction, the uninstaller and the cancel path) goes
// through an InstallRoot; no path below it is built from strings.
//
// An InstallRoot is made only from an absolute, lexically normal path with no
// "." or ".." part, so it names the same folder whatever the working folder.
// Once the folder exists it holds an open descriptor of it, taken without
// following a link: a link planted in the folder's place later is never
// entered. Every operation below it walks from that descriptor with
// openat/mkdirat/renameat/unlinkat and follows no link on any part; a
// relative name that is absolute or has a ".." part is refused. Copies share
// the descriptor. Nothing here throws: failures are results.
class InstallRoot {
 public:
  // A root for path, or none when path is not absolute and normal (see
  // IsAbsoluteNormalPath) or is the file-system root itself.
  static std::optional<InstallRoot> FromPath(const std::filesystem::path& path);

  // The folder, without a trailing separator ("/home/u/Coralbay").
  const std::filesystem::path& path() const { return path_; }
  // The folder as the settings store it, with a trailing separator.
  std::string text() const { return path_.string() + '/'; }
  // The absolute path of relative below the folder, for texts and for the
  // programs the shortcuts start; never used to reach the file.
  std::filesystem::path PathOf(const std::filesystem::path& relative) const { return path_ / relative; }

  // True when the folder exists as a folder (not a link to one).
  bool Exists() const;
  // Creates the folder when it is missing (its parent must exist). Sets
  // created when this call made it. False when it does not exist afterwards
  // or is a link.
  bool Create(bool* created = nullptr) const;

  // Opens the file relative with the open(2) flags (O_NOFOLLOW and
  // O_CLOEXEC are always added) and permissions for a created file. With
  // createFolders, the folder and the missing folders along relative are
  // created first. Returns the owned descriptor, or -1.
  int OpenFile(const std::filesystem::path& relative, int flags, bool createFolders = false,
               unsigned permissions = 0666) const;
  // Creates a new file in the folder relative (empty: the install folder)
  // with a name made of prefix and a unique ending, O_EXCL, write only.
  // Returns the descriptor and sets name to the file's name relative to the
  // install folder, or -1.
  int CreateTemporary(const std::filesystem::path& folder, std::string_view prefix, std::filesystem::path& name) const;
  // Creates the folder relative and the missing folders along it.
  bool CreateFolders(const std::filesystem::path& relative) const;
  // True when relative is a regular file (a link counts as none).
  bool IsFile(const std::filesystem::path& relative) const;
  // True when relative is a folder (a link counts as none).
  bool IsFolder(const std::filesystem::path& relative) const;
  // The names of the regular files in the folder relative (empty: the
  // install folder itself); links and other kinds are left out.
  std::vector<std::string> FileNames(const std::filesystem::path& relative) const;
  // Removes the file (or link) relative. False when nothing was removed.
  bool RemoveFile(const std::filesystem::path& relative) const;
  // Renames the file from to to, replacing a file there at once. Missing
  // folders along to are created. False when the rename failed.
  bool Rename(const std::filesystem::path& from, const std::filesystem::path& to) const;
  // Sets the permission bits of the file relative.
  bool SetPermissions(const std::filesystem::path& relative, unsigned permissions) const;

  // Deletes the tree relative (a file, a link as a link, or a folder with
  // everything below it). The walk goes by descriptor, never follows a
  // link and never enters another file system (a mount below stays).
  // What cannot be deleted is skipped.
  void DeleteTree(const std::filesystem::path& relative) const;
  // Deletes everything below the folder and then the folder itself, as
  // DeleteTree does. The folder goes only while it is still the folder this
  // root opened.
  void DeleteAll() const;
  // Removes the folder when it is empty. True when it is gone.
  bool RemoveIfEmpty() const;

  // The open descriptor of the folder, -1 while it does not exist.
  int descriptor() const;

 private:
  explicit InstallRoot(std::filesystem::path path);
  struct Shared;

  std::filesystem::path path_;       // absolute and normal, no trailing separator
  std::shared_ptr<Shared> shared_;   // the folder's descriptor once opened
};

// True for an absolute path that lexical normalisation leaves as it is: no
// "." or ".." part, no doubled separator. One trailing separator is fine.
bool IsAbsoluteNormalPath(std::string_view path);

// Opens the regular file at the absolute path without following a link in
// its last part, read only. -1 on failure.
int OpenRegularFileNoFollow(const std::filesystem::path& path);

}  // namespace install
