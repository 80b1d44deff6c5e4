#ifndef VELORA_SAVES_WINDOWS1252_H_
#define VELORA_SAVES_WINDOWS1252_H_

#include <string>
#include <string_view>

// The game stores its text in the Windows-1252 code page, one byte per
// character, so that save files written by older copies of the game read the
// same. The rest of the program speaks UTF-8; these two routines convert at
// the edge.

// Encodes UTF-8 text as Windows-1252. A character that Windows-1252 cannot
// hold, and every byte of a malformed UTF-8 sequence, becomes "?".
std::string Utf8ToWindows1252(std::string_view utf8);

// Decodes Windows-1252 text to UTF-8. Every byte has a character; the five
// bytes the code page leaves unassigned (81, 8D, 8F, 90, 9D) become the
// control characters of the same number, so they survive a round trip.
std::string Windows1252ToUtf8(std::string_view ansi);

#endif  // VELORA_SAVES_WINDOWS1252_H_
