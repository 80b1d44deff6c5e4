/*
 * Checks the installer's string table and the formatter that puts the brand into its texts. Short
 * fixed entries are compared with their exact wording, while the values set at build time are
 * checked by source, lead-in and length. The terms of use are checked by structure: their brand
 * places and the order of their conditions. Limits are measured on the formatted text too, since
 * the brand makes it grow.
 */
#include "install/resources/StringTable.h"

#include "install/resources/Deployment.h"

#include <gtest/gtest.h>

#include <regex>

namespace install {
namespace {

// Matches do not overlap, as the search resumes behind each hit. The part must not be empty, or
// the search would find the same place forever.
std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

TEST(StringTable, ShippedEntries) {
  const struct {
    int entry;
    const char* text;
  } cases[] = {
      {2, "20000;20000;20000;20000"},
      {3, "Coralbay"},
      {5, "Coralbay"},
      {6, "Coralbay"},
      {18, "Welcome to the %s Install program.  This program will download and install our casino on your computer."},
      {19, "11.1"},
      {20, "Welcome to %s!"},
      {21, "In just a few moments, you'll be playing some of the best online casino games available."},
      {23, "Play for fun or experience the thrill of betting real money!"},
      {12, " "}, {13, " "}, {14, " "}, {15, " "}, {16, " "}, {17, " "},
      {24, " "}, {25, " "}, {26, " "}, {27, " "}, {28, " "}, {29, " "}, {30, " "},
  };
  // A missing entry is an empty optional and fails with its number. The entries of one blank must
  // therefore exist: a blank is a value, unlike no entry.
  for (const auto& c : cases) EXPECT_EQ(LoadString(c.entry), c.text) << "entry " << c.entry;
}

TEST(StringTable, EntriesNotListedDoNotExist) {
  for (int entry : {0, 4, 7, 31, -1, 101}) {
    EXPECT_EQ(LoadString(entry), std::nullopt) << "entry " << entry;
    EXPECT_EQ(LoadStringOrEmpty(entry), "");
  }
}

TEST(StringTable, DeploymentValuesComeFromTheBuild) {
  EXPECT_EQ(LoadString(strings::kLocatorAddresses), kDeploymentLocatorAddresses);
  EXPECT_FALSE(kDeploymentLocatorAddresses.empty());
  const std::string_view banner = *LoadString(22);
  constexpr std::string_view kLeadIn = "Visit our website for news and promotional offers - ";
  EXPECT_TRUE(banner.starts_with(kLeadIn));
  // Something must follow the lead-in, or the banner would name no address.
  EXPECT_GT(banner.size(), kLeadIn.size());
  EXPECT_LE(FormatWithBrand(banner, "Coralbay").size(), 255u);
}

// The texts are formatted with the brand as every "%s": any other directive
// would read an argument that is not there.
TEST(StringTable, OnlyBrandDirectivesAndEachWithin1023Characters) {
  const std::string brand(*LoadString(strings::kBrandName));
  for (int entry = 0; entry <= 40; ++entry) {
    const auto text = LoadString(entry);
    if (!text) continue;
    // Equal counts mean that each '%' begins a "%s". Even "100%% sure" would fail here, with two
    // '%' and no "%s".
    EXPECT_EQ(Count(*text, "%"), Count(*text, "%s")) << "entry " << entry;
    EXPECT_LE(text->size(), 1023u) << "entry " << entry;
    // Each "%s" gives two characters and takes eight for "Coralbay", so entry 8 with its three
    // places grows by 18.
    EXPECT_LE(FormatWithBrand(*text, brand).size(), 1023u) << "entry " << entry;
  }
}

TEST(StringTable, TermsOfUse) {
  const struct {
    int entry;
    std::size_t brands;
  } places[] = {{8, 3}, {9, 0}, {10, 0}, {11, 2}};
  std::string terms;
  for (const auto& p : places) {
    const std::string_view text = *LoadString(p.entry);
    EXPECT_EQ(Count(text, "%s"), p.brands) << "entry " << p.entry;
    terms += text;
  }
  // A preamble on who may play, then conditions 1 to 8 in order.
  const std::size_t preamble = terms.find("18 years");
  ASSERT_NE(preamble, std::string::npos);
  std::size_t previous = preamble;
  for (int condition = 1; condition <= 8; ++condition) {
    // The entries are joined first, so a condition may run from one into the next. The line end in
    // the pattern keeps numbers inside a sentence from matching.
    const std::size_t at = terms.find("\r\n" + std::to_string(condition) + ". ");
    ASSERT_NE(at, std::string::npos) << "condition " << condition;
    EXPECT_GT(at, previous) << "condition " << condition;
    previous = at;
  }
  EXPECT_EQ(terms.find("\r\n9. "), std::string::npos);
}

TEST(FormatWithBrand, ReplacesEveryBrandDirective) {
  const struct {
    const char* format;
    std::size_t maxLength;
    const char* expected;
  } cases[] = {
      {"Welcome to %s!", std::string::npos, "Welcome to Coralbay!"},
      {"%s and %s, %s", std::string::npos, "Coralbay and Coralbay, Coralbay"},
      {"no directive", std::string::npos, "no directive"},
      {"100%% sure", std::string::npos, "100% sure"},
      {"odd %d and trailing %", std::string::npos, "odd %d and trailing %"},
      {"Welcome to %s!", 14, "Welcome to Cor"},
      {"", std::string::npos, ""},
  };
  // With a limit of 14, "Welcome to " takes 11 characters and leaves three for the brand, "Cor":
  // the cut falls on the formatted text, not on the format.
  for (const auto& c : cases) EXPECT_EQ(FormatWithBrand(c.format, "Coralbay", c.maxLength), c.expected) << c.format;
}

}  // namespace
}  // namespace install
