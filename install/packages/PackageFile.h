#pragma once

// Package files ("PkgM"): a 32-byte header followed by package records, each
// with its items. The installer reads the first record of a package's own
// file and writes the package list with one record per package. All numbers
// are little-endian.

#include <cstdint>
#include <optional>

#include "install/packages/FileHandle.h"
#include "install/packages/Package.h"

namespace install {

// The bytes 'P', 'k', 'g', 'M' read as a little-endian number.
inline constexpr std::uint32_t kPackageFileMagic = 0x4D676B50;
inline constexpr std::uint32_t kPackageFileVersion = 0x00010002;
// Files older than this version are refused.
inline constexpr std::uint32_t kPackageFileMinimumVersion = 0x00010000;
inline constexpr std::uint32_t kPackageFileHeaderSize = 32;
inline constexpr std::uint32_t kPackageRecordSize = 20;
inline constexpr std::uint32_t kPackageItemRecordSize = 8;

struct PackageFileHeader {
  std::uint32_t magic = kPackageFileMagic;
  std::uint32_t version = kPackageFileVersion;
  std::uint32_t header_size = kPackageFileHeaderSize;      // offset of the first record
  std::uint32_t package_record_size = kPackageRecordSize;  // fixed part of a package record
  std::uint32_t item_record_size = kPackageItemRecordSize;  // fixed part of an item record
  std::uint32_t package_count = 0;                          // number of package records
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
};

// Reads the 32-byte header at the file position. Fails when fewer bytes
// arrive, the magic is not "PkgM" or the version is too old. On success the
// file position is moved to the header size, where the first record starts.
std::optional<PackageFileHeader> ReadPackageFileHeader(FileHandle& file);

// Reads one package record with its items at the file position into
// package. Record sizes other than the standard ones are honoured: extra
// bytes are skipped, missing fields read as zero. Flags the record does not
// name keep their value in package. Any short read fails and leaves package
// as it was; on success the items of package are replaced by the record's.
// The file position ends after the record.
bool ReadPackageRecord(FileHandle& file, const PackageFileHeader& header,
                       Package& package);

// Writes the standard header announcing package_count records. True when
// all 32 bytes were written.
bool WritePackageFileHeader(FileHandle& file, std::uint32_t package_count);

// Writes package as one record with its non-null items; names and texts are
// cut to 255 bytes. True when every byte was written; a short write stops
// the record at once.
bool WritePackageRecord(FileHandle& file, const Package& package);

}  // namespace install
