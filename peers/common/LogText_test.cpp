/*
 * Compares Printable's result with the exact text expected for plain, escaped and empty input.
 */
#include "peers/common/LogText.h"

#include <gtest/gtest.h>

#include <string>

namespace peers {
namespace {

TEST(PrintableTest, KeepsPlainTextAndEscapesTheRest) {
  // The text is a std::string so that the NUL case can give its length, 7, and keep the bytes
  // after the NUL.
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"", ""},
      {"Coralbay Lobby 1.0", "Coralbay Lobby 1.0"},
      {"a\nb", "a\\x0ab"},
      {"say \"hi\"", "say \\x22hi\\x22"},
      {"back\\slash", "back\\x5cslash"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x7f\xff", "\\x7f\\xff"},
      {"~ ", "~ "},
  };
  for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace peers
