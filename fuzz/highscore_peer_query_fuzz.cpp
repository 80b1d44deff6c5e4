// Feeds arbitrary query strings to the high-score service peer's judge, what
// it accepts to the score database (which keeps it once only) and to the list
// page, which must never carry raw markup.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "peers/highscore/HighScorePeer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  (void)highscore_peer::DecodeQueryValue(query);

  highscore_peer::Score accepted;
  if (highscore_peer::JudgeQuery(query, &accepted) == "OK database") {
    std::string error;
    const auto store = highscore_peer::ScoreStore::Open(highscore_peer::ScoreStore::kInMemory, &error);
    if (!store) std::abort();
    using Added = highscore_peer::ScoreStore::Added;
    if (store->Add(accepted, &error) != Added::kKept || store->Add(accepted, &error) != Added::kExists) std::abort();
    const std::vector<highscore_peer::Score> kept = store->All();
    if (kept.size() != 1 || kept[0].name != accepted.name || kept[0].country != accepted.country) std::abort();
    const std::string page = highscore_peer::ListPage(kept);
    // The page's own markup has no "<" inside a table cell's text.
    const std::size_t row = page.find("<td>1</td><td>");
    if (row == std::string::npos) std::abort();
    const std::size_t name = row + 14;
    if (page.find('<', name) != page.find("</td>", name)) std::abort();
  }
  return 0;
}
