#pragma once

// What a package must be for the wire and the installer to carry it: the
// limits of the package reply and the file entries, and file names that stay
// inside the install folder on every client. The publishing tool refuses
// what breaks them, and the server refuses to start on such a root.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace packageserver {

// The package reply counts files in one byte.
inline constexpr std::size_t kMaxFilesPerPackage = 255;
// A file entry is 19 bytes plus the name and must fit its length byte.
inline constexpr std::size_t kMaxFileName = 255 - 19;
// The package file "installed/<name>" is itself listed by that name.
inline constexpr std::size_t kMaxPackageName = kMaxFileName - 10;
// Sizes travel as 32-bit numbers that the installer holds signed: a file and
// a package stay below 2 GiB.
inline constexpr std::uint64_t kSizeLimit = std::uint64_t{1} << 31;

// Why name cannot be served as a file name, or "" when it can: a relative
// path of '/'-separated parts, none empty, "." or "..", with no '\\', ':',
// NUL or other control byte, at most kMaxFileName bytes.
std::string FileNameProblem(std::string_view name);

// Why name cannot be a package name, or "": one path part (no '/'), with
// the rules of a file name, at most kMaxPackageName bytes.
std::string PackageNameProblem(std::string_view name);

}  // namespace packageserver
