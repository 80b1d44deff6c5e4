/*
 * Recovers the download strings from the bytes at the end of a file and stores them in the
 * installer state. Reading loads just enough of the file's end for the largest tag, parsing cuts
 * that into raw fields, and the selector then picks which three state strings receive them.
 * Conversion to UTF-8 comes last, so lengths and zero bytes are handled on the stored bytes.
 */
#include "install/state/InstallTag.h"

#include "install/platform/ProgramPath.h"

#include <array>
#include <fstream>

namespace install {

namespace {

// Windows-1252 code points of the bytes 0x80 to 0x9F; 0 where the code page
// has no character (those bytes become U+FFFD).
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Three bytes are the longest form needed: the largest code the caller passes is 0xFFFD.
void AppendUtf8(std::string& text, char32_t code) {
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else if (code < 0x800) {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    text += static_cast<char>(0xE0 | (code >> 12));
    text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    char32_t code = byte;
    // Bytes outside this range equal their code points. Byte 0x80 becomes 0x20AC, written as E2 82
    // AC.
    if (byte >= 0x80 && byte <= 0x9F) code = kHighControls[byte - 0x80] ? kHighControls[byte - 0x80] : 0xFFFD;
    AppendUtf8(utf8, code);
  }
  return utf8;
}

InstallTag ParseInstallTag(std::string_view tail, std::uint64_t fileSize) {
  InstallTag tag;
  if (tail.size() < 4 || fileSize < tail.size()) return tag;
  const auto byteAt = [&](std::size_t fromEnd) { return static_cast<unsigned char>(tail[tail.size() - fromEnd]); };
  const std::size_t lengths[3] = {byteAt(4), byteAt(3), byteAt(2)};
  tag.selector = byteAt(1);

  // Field i starts this many bytes before the end of the file.
  std::size_t fromEnd = 4;
  // Walks backwards, since only the end is fixed. Lengths 4, 5, 4 put field 3 at 8 bytes from the
  // end, field 2 at 13 and field 1 at 17.
  for (int i = 2; i >= 0; --i) {
    fromEnd += lengths[i];
    if (lengths[i] == 0 || fromEnd > fileSize || fromEnd > tail.size()) continue;
    std::string_view field = tail.substr(tail.size() - fromEnd, lengths[i]);
    // The field is read as a C string: a zero byte ends it.
    field = field.substr(0, field.find('\0'));
    tag.fields[i] = std::string(field);
  }
  return tag;
}

void ReadInstallTag(InstallerState& state, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return;
  const std::streamoff size = in.tellg();
  // Also catches the -1 that tellg returns on failure.
  if (size < 4) return;
  const auto tailSize = static_cast<std::size_t>(std::min<std::streamoff>(size, kMaxInstallTagSize));
  std::string tail(tailSize, '\0');
  if (!in.seekg(size - static_cast<std::streamoff>(tailSize)) ||
      !in.read(tail.data(), static_cast<std::streamsize>(tailSize))) {
    return;
  }
  const InstallTag tag = ParseInstallTag(tail, static_cast<std::uint64_t>(size));
  std::string* group[3] = {&state.downloadName, &state.downloadEmail, &state.downloadId};
  if (tag.selector != 0) {
    group[0] = &state.downloadAdId;
    group[1] = &state.downloadAffiliateId;
    group[2] = &state.downloadVersion;
  }
  for (int i = 0; i < 3; ++i) {
    // An absent field keeps the string already in the state.
    if (!tag.fields[i].empty()) *group[i] = Windows1252ToUtf8(tag.fields[i]);
  }
}

void ReadInstallTag(InstallerState& state) { ReadInstallTag(state, ProgramPath()); }

}  // namespace install
