#pragma once

// Fresh encodings made ahead of time: for each file of a package, the exact
// data blocks (wire bytes) that a fresh download of it is sent, kept in one
// file beside the package folder, "<root>/<package>.fresh". The publishing
// tool writes it, the server reads it at start-up (or builds it in the
// background when it is missing), so that the first client after a restart
// is served as fast as the hundredth.
//
// Each entry carries the name, size and MD4 of the file it encodes (a stale
// entry no longer matches the file and is ignored) and the MD4 of its
// blocks (a damaged one is ignored too). Every fresh encoding is made at
// kFreshEffort, whoever makes it, so the wire bytes are the same whichever
// path produced them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "install/packages/Md4.h"
#include "peers/common/SharedBytes.h"
#include "peers/packageserver/BlockEncoder.h"

namespace packageserver {

inline constexpr EncoderEffort kFreshEffort = EncoderEffort::Best;

struct FreshEntry {
  std::string name;                  // relative to the package folder, '/'-separated
  std::uint32_t size = 0;            // of the file
  install::Md4Digest digest{};       // of the file
  peers::SharedBytes blocks;         // the data blocks of its fresh download
};

// "<root>/<package>.fresh".
std::filesystem::path FreshCachePath(const std::filesystem::path& root, const std::string& package);

// The data blocks a fresh download (offset 0, no installed copy) of the file
// at path, of size bytes, is sent: what the server's FileStream makes at
// kFreshEffort. None when the file cannot be read or is not size bytes.
std::optional<std::vector<std::uint8_t>> MakeFreshBlocks(const std::filesystem::path& path, std::uint32_t size);

// The same blocks handed to sink as they are made, a few whole blocks at a
// time; sink returns false to stop. False when the file cannot be read, is
// not size bytes, or sink stopped.
bool MakeFreshBlocks(const std::filesystem::path& path, std::uint32_t size,
                     const std::function<bool(std::span<const std::uint8_t>)>& sink);

// The entry for the file at path, listed as name: its size, MD4 and fresh
// blocks. None when it cannot be read.
std::optional<FreshEntry> MakeFreshEntry(const std::filesystem::path& path, const std::string& name);

// Writes entries to path atomically (a temporary beside it, renamed over
// it). False with a reason when that fails.
bool WriteFreshCache(const std::filesystem::path& path, const std::vector<FreshEntry>& entries, std::string* error);

// The entries of the cache at path whose blocks are intact; none for a
// missing, truncated or foreign file. The file is mapped, and the entries'
// blocks are views of the mapping (which lives as long as any of them): a
// cache is replaced by renaming a new file over it, never written in place.
std::vector<FreshEntry> ReadFreshCache(const std::filesystem::path& path);

}  // namespace packageserver
