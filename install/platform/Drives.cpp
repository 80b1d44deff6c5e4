/*
 * Finds out what type of drive holds a path by matching the path against the mount table.
 * ParseMountTable turns the text into entries, DriveOf picks the deepest mount that contains the
 * path, and DriveTypeOf classifies it by file system first and by sysfs second. IsRunningFromCdRom
 * applies this to the installer's own program path and keeps a positive answer in a static
 * CdRomCheck.
 */
#include "install/platform/Drives.h"

#include "install/platform/ProgramPath.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace install {

namespace fs = std::filesystem;

namespace {

// Undoes the octal escapes ("\040" for a blank) of a mount table field.
std::string Unescaped(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Needs three more characters after the backslash; a shorter tail is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
        // Each octal digit carries three bits: "\040" gives 0, 4 << 3 and 0, together 32, a blank.
        text += static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) | (digits[2] - '0'));
        // Skips the three digits; the loop's own step passes the backslash.
        i += 3;
        continue;
      }
    }
    text += field[i];
  }
  return text;
}

// A file that is missing or empty counts as not 1.
bool ReadsOne(const fs::path& file) {
  std::ifstream in(file);
  char flag = 0;
  return in.get(flag) && flag == '1';
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string device, mountPoint, fileSystem;
    if (!(fields >> device >> mountPoint >> fileSystem)) continue;
    // Unescaped only after the split, since a decoded blank inside a mount point would otherwise
    // break it into two fields.
    mounts.push_back({Unescaped(device), fs::path(Unescaped(mountPoint)), Unescaped(fileSystem)});
  }
  return mounts;
}

std::vector<MountEntry> ReadMountTable() {
  std::ifstream in("/proc/self/mounts");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseMountTable(text);
}

DriveType DriveTypeOf(const MountEntry& mount, const fs::path& sysfs) {
  const std::string_view type = mount.fileSystem;
  // Decided before the removable flag is read, so a disc in a drive that sysfs marks removable
  // still counts as CdRom.
  if (type == "iso9660" || type == "udf") return DriveType::CdRom;
  for (std::string_view remote : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ceph"}) {
    if (type == remote) return DriveType::Remote;
  }
  constexpr std::string_view kDevices = "/dev/";
  if (mount.device.starts_with(kDevices)) {
    // "/dev/sdb1" is looked up as class/block/sdb1 below sysfs; a device without an entry there
    // ends up as Fixed.
    const fs::path block = sysfs / "class" / "block" / mount.device.substr(kDevices.size());
    std::error_code error;
    if (ReadsOne(block / "removable")) return DriveType::Removable;
    // A partition has no flag of its own: its disk, one level up, has it.
    if (fs::exists(block / "partition", error)) {
      // Entries of class/block are links into the device tree, so the link must be resolved first:
      // only there is the parent of sdb1 its disk sdb.
      const fs::path disk = fs::canonical(block, error).parent_path();
      if (!error && ReadsOne(disk / "removable")) return DriveType::Removable;
    }
  }
  return DriveType::Fixed;
}

const MountEntry* DriveOf(const fs::path& path, const std::vector<MountEntry>& mounts) {
  std::error_code error;
  // Resolves links in the part of the path that exists, so a path through a link is judged by
  // where it leads.
  const fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error).lexically_normal();
  const MountEntry* best = nullptr;
  std::size_t bestDepth = 0;
  for (const MountEntry& mount : mounts) {
    const fs::path point = mount.mountPoint.lexically_normal();
    if (!point.is_absolute()) continue;
    // Compare level by level so that "/media/cd" does not hold "/media/cdrom".
    auto pathLevel = absolute.begin();
    // Counts matched levels, the root included: for "/media/cdrom/setup", "/" reaches 1 and
    // "/media/cdrom" 3, so the latter wins.
    std::size_t depth = 0;
    bool holds = true;
    for (const fs::path& level : point) {
      if (level.empty()) continue;  // the trailing "" of "/mnt/"
      if (pathLevel == absolute.end() || *pathLevel != level) {
        holds = false;
        break;
      }
      ++pathLevel;
      ++depth;
    }
    // Later mounts over the same point hide earlier ones, hence >=.
    if (holds && (!best || depth >= bestDepth)) {
      best = &mount;
      bestDepth = depth;
    }
  }
  return best;
}

DriveType DriveTypeOfPath(const fs::path& path, const std::vector<MountEntry>& mounts, const fs::path& sysfs) {
  const MountEntry* mount = DriveOf(path, mounts);
  return mount ? DriveTypeOf(*mount, sysfs) : DriveType::Unknown;
}

bool CdRomCheck::IsRunningFromCdRom(const fs::path& program, const std::vector<MountEntry>& mounts) {
  // Looks again only while the answer is false; once true, program and mounts are ignored.
  if (!fromCdRom_) fromCdRom_ = DriveTypeOfPath(program, mounts) == DriveType::CdRom;
  return fromCdRom_;
}

bool IsRunningFromCdRom() {
  static CdRomCheck check;  // one answer for the whole run
  // The mount table is read afresh on each call, so an earlier false can still turn true.
  return check.IsRunningFromCdRom(ProgramPath(), ReadMountTable());
}

}  // namespace install
