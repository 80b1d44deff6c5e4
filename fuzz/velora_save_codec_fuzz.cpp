// Reads any line as a save record and any bytes as Windows-1252 text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velora/saves/SaveCreditCodePas.h"
#include "velora/saves/Windows1252.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);

  for (int k = 0; k <= 7; ++k) {
    if (SaveCodec::ReadSaveField(line, k).size() > size) std::abort();
  }
  SaveCodec::MakeSaveListEntry(line);
  const std::uint32_t credit = SaveCodec::ReadSaveCredit(line);
  if (credit != 0) {
    // A record that loads must load the same when written anew.
    const std::string again = SaveCodec::MakeSaveRecord(credit, "", "", "");
    if (SaveCodec::ReadSaveCredit(again) != credit) std::abort();
  }

  // Every Windows-1252 text survives the trip through UTF-8.
  if (Utf8ToWindows1252(Windows1252ToUtf8(line)) != line) std::abort();
  if (Utf8ToWindows1252(line).size() > size) std::abort();
  return 0;
}
