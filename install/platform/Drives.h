#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace install {

// Drives as Linux has them: a "drive" is a mount point of the mount table,
// and the drive of a path is the mount point that holds it.

// What GetDriveType would say about a drive.
enum class DriveType {
  Unknown,    // no mount holds the path
  Removable,  // a block device that sysfs marks removable (a USB stick)
  Fixed,      // any other local file system
  Remote,     // a network file system (nfs, cifs, ...)
  CdRom,      // an optical disc (iso9660 or udf)
};

// One line of a mount table (/proc/self/mounts).
struct MountEntry {
  std::string device;      // "/dev/sr0", "server:/export", "tmpfs", ...
  std::filesystem::path mountPoint;
  std::string fileSystem;  // "iso9660", "ext4", "nfs4", ...
};

// Parses mount table text in the /proc/self/mounts form: device, mount
// point, file system type and more, separated by blanks, with "\040" and the
// like for blanks inside a field. Lines with fewer than three fields are
// skipped.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// The mounts of this process, from /proc/self/mounts.
std::vector<MountEntry> ReadMountTable();

// The drive type of a mount. `sysfs` is where the block devices are
// described (/sys normally); a device is removable when
// <sysfs>/class/block/<name>/removable (or its parent disk's, for a
// partition) reads 1.
DriveType DriveTypeOf(const MountEntry& mount, const std::filesystem::path& sysfs = "/sys");

// The mount that holds `path` (the longest mount point that is a leading
// part of its absolute, normalised form), or nullptr when none does.
const MountEntry* DriveOf(const std::filesystem::path& path, const std::vector<MountEntry>& mounts);

// The type of the drive that holds `path`; Unknown when no mount holds it.
DriveType DriveTypeOfPath(const std::filesystem::path& path, const std::vector<MountEntry>& mounts,
                          const std::filesystem::path& sysfs = "/sys");

// Remembers whether the installer runs from a CD-ROM. Once a check found a
// CD-ROM the answer stays true for the rest of the run, even if the disc is
// gone by then.
class CdRomCheck {
 public:
  // True when the drive of `program` is a CD-ROM in `mounts`, or when an
  // earlier call found one.
  bool IsRunningFromCdRom(const std::filesystem::path& program, const std::vector<MountEntry>& mounts);

 private:
  bool fromCdRom_ = false;  // sticky: set by the first check that finds a CD-ROM
};

// True when the drive that holds the running installer is a CD-ROM; once
// true, true for the rest of the run.
bool IsRunningFromCdRom();

}  // namespace install
