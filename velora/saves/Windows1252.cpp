/*
 * Converts text between UTF-8 and Windows-1252, one character at a time. Both directions share one
 * table for the bytes 80 to 9F: decoding indexes it and encoding searches it. Encoding can lose
 * text, since a character without a byte, or a malformed sequence, turns into question marks;
 * decoding gives every byte a character.
 */
#include "velora/saves/Windows1252.h"

#include <array>

namespace {

// Characters of the bytes 80 to 9F, the only range where Windows-1252 differs
// from Latin-1. Unassigned bytes keep their own number.
constexpr std::array<char32_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char kReplacement = '?';

// The Windows-1252 byte of a character, or the replacement when it has none.
char EncodeCharacter(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (std::size_t i = 0; i < kHighControlRange.size(); ++i) {
    if (kHighControlRange[i] == c) return static_cast<char>(0x80 + i);
  }
  // U+0080 also ends here: byte 80 stands for U+20AC, so that control character has no byte.
  return kReplacement;
}

// Three bytes are enough, as the table and Latin-1 hold nothing above U+FFFF. U+20AC becomes E2 82
// AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t smallest = 0;  // below this the sequence is overlong
    if (lead < 0x80) {
      length = 1, c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, c = lead & 0x07, smallest = 0x10000;
    }
    // A length of 0 marks a byte that cannot lead a sequence; the second test keeps the loop from
    // reading past the end.
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    valid = valid && c >= smallest && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    if (!valid) {
      // One replacement per byte that cannot start a character.
      out += kReplacement;
      // Only one byte is skipped, so a valid character right after a broken lead is kept: E2 41
      // gives "?A".
      ++i;
      continue;
    }
    out += EncodeCharacter(c);
    i += length;
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size() * 2);
  for (const char byte : ansi) {
    const auto b = static_cast<unsigned char>(byte);
    const char32_t c = (b >= 0x80 && b < 0xA0) ? kHighControlRange[b - 0x80] : b;
    AppendUtf8(c, out);
  }
  return out;
}
