// Feeds arbitrary bytes to the text handling of the high-score request: as
// typed UTF-8 for the query, and as a reply's header and body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velora/web/HighScoreRequest.h"
#include "velora/saves/Windows1252.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string bytes = Utf8ToWindows1252(input);
  if (bytes.size() > input.size()) std::abort();  // one byte per character at most
  const std::string encoded = velora::EncodeQueryValue(bytes);
  if (encoded.find_first_of("&= +#?/") != std::string::npos) std::abort();
  (void)velora::HighScoreQuery(bytes, 1000, bytes, 1);

  const std::size_t split = input.find('\n');
  const std::string_view header = input.substr(0, split);
  const std::string_view body = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  const velora::HighScoreVerdict verdict = velora::JudgeHighScoreReply(header, body);
  if (verdict.saved && verdict.enable_send) std::abort();
  return 0;
}
