/*
 * Compares the digest of a file read from disk with the one computed over the same bytes in
 * memory, and checks that a path that cannot be opened as a regular file gives none.
 */
#include "install/packages/FileDigest.h"

#include <gtest/gtest.h>

#include <string>

#include "install/packages/TestDirectory.h"

namespace install {
namespace {

using FileDigestTest = TestDirectory;

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(FileDigestTest, DigestsTheWholeFileWithoutPadding) {
  // 64 bytes is one MD4 block exactly; 200 000 bytes span several reads.
  for (std::size_t size : {0u, 64u, 65u, 200000u}) {
    std::string content(size, '\0');
    // The pattern repeats every 251 bytes, which does not divide the 64 KiB read size, so a read
    // repeated or taken out of order would change the digest.
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i % 251);
    const auto digest = FileDigest(Put("f", content));
    ASSERT_TRUE(digest.has_value()) << size;
    EXPECT_EQ(*digest, Md4Of(BytesOf(content))) << size;
  }
}

TEST_F(FileDigestTest, AnOpenFileIsDigestedFromItsStart) {
  auto file = OpenFile(Put("f", "abcdef"), FileMode::Read);
  ASSERT_NE(file, nullptr);
  char skipped[2];
  // Leaves the position at 2; without the seek back to 0 the digest would cover "cdef".
  ASSERT_EQ(file->Read(skipped, 2), 2);
  EXPECT_EQ(FileDigest(*file), Md4Of(BytesOf("abcdef")));
}

TEST_F(FileDigestTest, FailsWhenTheFileCannotBeOpened) {
  EXPECT_FALSE(FileDigest(dir_ / "missing").has_value());
  EXPECT_FALSE(FileDigest(dir_).has_value());
}

}  // namespace
}  // namespace install
