#include "velora/saves/Windows1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Windows1252Test, EncodesWhatTheCodePageHoldsAndReplacesTheRest) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"Anna [1800]", "Anna [1800]"},
      {"Zo\u00EB \u00FF\u00A0", "Zo\xEB \xFF\xA0"},
      {"\u20AC \u0160 \u2122 \u0178", "\x80 \x8A \x99 \x9F"},
      // Not in the code page: one "?" per character.
      {"\u03A9\u4E2D\U0001F600!", "\?\?\?!"},
      {"\u0080", "?"},
      // Malformed UTF-8: one "?" per byte that starts no character.
      {"a\xFF" "b", "a?b"},
      {"\xC3", "?"},
      {"\xC0\xAF", "??"},          // overlong '/'
      {"\xED\xA0\x80", "???"},     // a UTF-16 surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToWindows1252(c.utf8), c.ansi);
  }
}

TEST(Windows1252Test, EveryByteSurvivesARoundTrip) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Windows1252ToUtf8(all);
  EXPECT_EQ(Utf8ToWindows1252(utf8), all);
  EXPECT_EQ(Windows1252ToUtf8("\x80\xE9"), "\u20AC\u00E9");
}

}  // namespace
