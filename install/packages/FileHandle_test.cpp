#include "install/packages/FileHandle.h"

#include <gtest/gtest.h>

#include "install/packages/TestDirectory.h"

namespace install {
namespace {

using FileHandleTest = TestDirectory;

TEST_F(FileHandleTest, ReadModeNeedsAnExistingFileAndReportsTheEnd) {
  EXPECT_EQ(OpenFile(dir_ / "missing", FileMode::Read), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
  EXPECT_EQ(OpenFile(dir_, FileMode::Read), nullptr);  // a directory

  Put("f", "hello");
  auto file = OpenFile(dir_ / "f", FileMode::Read);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 5);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(file->Read(buffer + 3, 8), 2);  // short at the end
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file->Read(buffer, 8), -1);  // nothing left
  EXPECT_EQ(file->Write("x", 1), 0);     // read-only
}

TEST_F(FileHandleTest, AppendKeepsContentAndAlwaysWritesAtTheEnd) {
  auto created = OpenFile(dir_ / "new", FileMode::Append);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->Write("ab", 2), 2);
  CloseFile(std::move(created));
  EXPECT_EQ(Get("new"), "ab");

  Put("f", "12345");
  auto file = OpenFile(dir_ / "f", FileMode::Append);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Seek(0, SeekOrigin::Start), 0);
  EXPECT_EQ(file->Write("xy", 2), 2);
  char buffer[4];
  EXPECT_EQ(file->Read(buffer, 4), 0);  // write-only
  file.reset();
  EXPECT_EQ(Get("f"), "12345xy");
}

TEST_F(FileHandleTest, CreateEmptiesAndAllowsReadingBack) {
  Put("f", "old content");
  auto file = OpenFile(dir_ / "f", FileMode::Create);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->Write("abcdef", 6), 6);
  EXPECT_EQ(file->Seek(-4, SeekOrigin::End), 2);
  EXPECT_EQ(file->Seek(1, SeekOrigin::Current), 3);
  char buffer[3];
  EXPECT_EQ(file->Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "def");
  EXPECT_EQ(file->Seek(-1, SeekOrigin::Start), -1);
  EXPECT_EQ(file->Seek(0, SeekOrigin::Current), 6);  // a failed seek moves nothing
  CloseFile(nullptr);
}

}  // namespace
}  // namespace install
