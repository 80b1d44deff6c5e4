#pragma once

#include "install/state/InstallerState.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace install {

// The tag appended after the installer's program image, read from the end
// of the file: field 1, field 2, field 3 (no terminators), then the lengths
// L1, L2, L3 (one byte each) and a selector byte. Selector 0 names the
// fields DownloadName, DownloadEmail, DownloadID; any other value
// DownloadAdID, DownloadAffiliateID, DownloadVersion. A length of 0 means
// the field is absent.
struct InstallTag {
  std::uint8_t selector = 0;
  std::string fields[3];  // as stored, cut at a zero byte; empty when absent
};

// The most bytes a tag can take at the end of a file.
constexpr std::size_t kMaxInstallTagSize = 4 + 3 * 255;

// Reads the tag from `tail`, the last bytes (at most kMaxInstallTagSize) of
// a file of `fileSize` bytes. A field whose length reaches before the start
// of the file is skipped; a file shorter than four bytes has no tag.
InstallTag ParseInstallTag(std::string_view tail, std::uint64_t fileSize);

// Reads the tag at the end of `file` (the installer's own file when not
// given) into the six download strings of `state`, as Windows-1252 text
// turned into UTF-8. A file that cannot be read leaves them as they are.
void ReadInstallTag(InstallerState& state, const std::filesystem::path& file);
void ReadInstallTag(InstallerState& state);

// Windows-1252 text, the installer's code page on Windows, as UTF-8.
std::string Windows1252ToUtf8(std::string_view text);

}  // namespace install
