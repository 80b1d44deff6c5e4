#pragma once

#include <string>
#include <string_view>

// Text leaves the game in the Windows-1252 code page (the high-score query and
// the save file), so the service and old files read the bytes they always did.

namespace velora {

// Converts UTF-8 text to Windows-1252 bytes. A character the code page cannot
// hold, and every byte of a malformed UTF-8 sequence, becomes "?".
std::string Utf8ToWindows1252(std::string_view utf8);

}  // namespace velora
