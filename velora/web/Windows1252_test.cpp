#include "velora/web/Windows1252.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

TEST(Utf8ToWindows1252Test, MapsWhatTheCodePageHoldsAndMarksTheRest) {
  const struct {
    std::string_view utf8;
    std::string_view bytes;
  } cases[] = {
      {"United States", "United States"},
      {"S\xC3\xA3o Tom\xC3\xA9", "S\xE3o Tom\xE9"},  // São Tomé: Latin-1 range
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},             // the ends of that range
      {"\xE2\x82\xAC \xE2\x80\x99 \xC5\xB8", "\x80 \x92 \x9F"},  // € ’ Ÿ: the 0x80 row
      {"\xE4\xB8\xAD", "?"},                        // a CJK character
      {"\xF0\x9F\x82\xA1", "?"},                    // a playing card emoji
      {"\xC2\x81", "?"},                            // a C1 control
      {"a\xC3", "a?"},                              // cut short
      {"\xE9t\xE9", "?t?"},                         // Latin-1 bytes are not UTF-8
      {"\xC0\xAF", "??"},                           // overlong
      {"\xED\xA0\x80", "???"},                      // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.bytes) << c.utf8;
}

}  // namespace
}  // namespace velora
