#pragma once

// The MD4 digest of a whole file, which the package server lists for every
// file so that a download can be verified.

#include <filesystem>
#include <optional>

#include "install/packages/FileHandle.h"
#include "install/packages/Md4.h"

namespace install {

// The digest of the file's bytes from start to end (of the empty message
// for an empty file). None when the file cannot be opened for reading or a
// read fails.
std::optional<Md4Digest> FileDigest(const std::filesystem::path& path);

// The same for a file the caller opened for reading, from its start.
std::optional<Md4Digest> FileDigest(FileHandle& file);

}  // namespace install
