#include "install/state/InstallTag.h"

#include "install/platform/TestFolder.h"

#include <gtest/gtest.h>

namespace install {
namespace {

using namespace std::string_literals;

// The six download strings in their fixed order.
std::vector<std::string> Downloads(const InstallerState& s) {
  return {s.downloadName, s.downloadEmail, s.downloadId, s.downloadAdId, s.downloadAffiliateId, s.downloadVersion};
}

std::vector<std::string> ReadTagOf(const std::string& content) {
  TestFolder folder;
  InstallerState state;
  ReadInstallTag(state, folder.Write("install.exe", content));
  return Downloads(state);
}

const std::string kImage = "MZ program image "s + std::string(1000, 'x');

TEST(ReadInstallTag, OnRealFiles) {
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> downloads;
  } cases[] = {
      {"selector 0, only field 3", kImage + "12345" + "\0\0\x05\0"s, {"", "", "12345", "", "", ""}},
      {"as distributed", kImage + "\0\0\0"s + "1234567" + "\0\0\x07\0"s, {"", "", "1234567", "", "", ""}},
      {"selector 1, three fields", kImage + "ad42" + "aff-7" + "v2.1" + "\x04\x05\x04\x01"s,
       {"", "", "", "ad42", "aff-7", "v2.1"}},
      {"selector 0, three fields", kImage + "Ann" + "ann@example.org" + "99" + "\x03\x0f\x02\0"s,
       {"Ann", "ann@example.org", "99", "", "", ""}},
      {"last four bytes zero", kImage + "\0\0\0\0"s, {"", "", "", "", "", ""}},
      {"zero byte ends a field", kImage + "ab\0cd"s + "\0\0\x05\0"s, {"", "", "ab", "", "", ""}},
      {"shorter than a trailer", "\x01\x01\x01"s, {"", "", "", "", "", ""}},
      {"empty file", "", {"", "", "", "", "", ""}},
      {"Windows-1252 text", kImage + "Jos\xe9 \x80"s + "\x06\0\0\0"s, {"Jos\xc3\xa9 \xe2\x82\xac", "", "", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadTagOf(c.content), c.downloads) << c.name;
}

TEST(ReadInstallTag, LengthsBeforeTheStartOfTheFileSkipOnlyThoseFields) {
  // Field 3 (3 bytes) and field 2 (2 bytes) fit; field 1 claims 200 bytes
  // of a file that has only "abcde" before its trailer.
  EXPECT_EQ(ReadTagOf("abcde\xc8\x02\x03\x00"s), (std::vector<std::string>{"", "ab", "cde", "", "", ""}));
  // Field 3 alone reaches before the start: nothing is read.
  EXPECT_EQ(ReadTagOf("abc\x00\x00\xff\x00"s), (std::vector<std::string>(6, "")));
  // A whole file that is exactly the tag.
  EXPECT_EQ(ReadTagOf("abc\x00\x00\x03\x00"s), (std::vector<std::string>{"", "", "abc", "", "", ""}));
}

TEST(ReadInstallTag, MissingFileLeavesTheState) {
  TestFolder folder;
  InstallerState state;
  state.downloadId = "kept";
  ReadInstallTag(state, folder.path() / "missing.exe");
  EXPECT_EQ(state.downloadId, "kept");
}

TEST(ParseInstallTag, ReadsOnlyTheTail) {
  // A tail cut from a longer file: the field reaches past the tail's start
  // but not past the file's, yet cannot be read from what was given.
  const InstallTag tag = ParseInstallTag("xyz\x00\x00\x05\x00"s, 5000);
  EXPECT_EQ(tag.fields[2], "");
  const InstallTag full = ParseInstallTag("xyz\x00\x00\x03\x07"s, 5000);
  EXPECT_EQ(full.fields[2], "xyz");
  EXPECT_EQ(full.selector, 7);
}

}  // namespace
}  // namespace install
