#pragma once

// Turns a folder of packages into a package server's root: each package
// folder is checked against what the wire and the installer can carry,
// copied, and given its package file "installed/<name>" (one record: the
// package's name, its total size, and an item per file with the file's name
// and size). All or nothing: the root appears complete or not at all.

#include <filesystem>
#include <string>
#include <vector>

namespace packageserver {

// Publishes every package folder of source (plain files at its top are
// skipped) as the new folder target, which must not exist or be empty.
// Refuses, naming the file and the reason, a package with more than 255
// files (its package file counted), a name longer than 236 bytes or unsafe
// to serve, a file or a package of 2 GiB or more, a symbolic link or special
// file, and a target inside source. On success `report` gets one line per
// package.
bool Publish(const std::filesystem::path& source, const std::filesystem::path& target, std::string* error,
             std::vector<std::string>* report);

}  // namespace packageserver
