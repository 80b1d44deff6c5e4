#include "install/packages/ChecksumsAhead.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "install/platform/TestFolder.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// A clock long past every stamp of the test's files: each one counts as
// settled.
std::int64_t Later() { return ChecksumsAhead::CoarseRealTime() + 3600'000'000'000; }
// A clock before every stamp: no file counts as settled.
std::int64_t Earlier() { return 0; }

std::vector<std::uint8_t> Serialized(const ChecksumList& list) {
  std::vector<std::uint8_t> bytes(list.Serialize(nullptr));
  list.Serialize(bytes.data());
  return bytes;
}

std::string Content(std::size_t size, int seed) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 31 + i / 512 * 7 + seed) % 253);
  return content;
}

class ChecksumsAheadTest : public testing::Test {
 protected:
  InstallRoot Root() const { return *InstallRoot::FromPath(folder_.path()); }
  std::unique_ptr<FileHandle> Open(const fs::path& name) const { return OpenFileBelow(Root(), name, FileMode::Read); }

  TestFolder folder_;
};

TEST_F(ChecksumsAheadTest, ListsMadeAheadEqualTheOnesMadeAtTheRequest) {
  folder_.Write("a", Content(5000, 1));
  folder_.Write("dir/b", Content(0, 2));
  ChecksumsAhead ahead(Root(), 4, 1000, Later);
  ahead.Plan({"a", "dir/b"});
  ahead.WaitIdle();
  EXPECT_EQ(ahead.Ready(), 2u);
  for (const char* name : {"a", "dir/b"}) {
    SCOPED_TRACE(name);
    const auto file = Open(name);
    const auto list = ahead.Take(name, file.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Serialized(*list), Serialized(*BuildChecksumList(folder_.path() / name)));
  }
  EXPECT_EQ(ahead.Ready(), 0u);
}

TEST_F(ChecksumsAheadTest, WhatIsMadeAheadStaysWithinItsBounds) {
  struct Case {
    const char* what;
    std::size_t filesAhead;
    std::size_t blockBudget;
    std::size_t blocksPerFile;
    std::size_t ready;  // lists made once the worker rests
  };
  const Case cases[] = {
      {"the file count bounds", 2, 1000, 1, 2},
      {"the block budget bounds", 4, 5, 3, 2},
      {"the first file is made whatever its size", 4, 5, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<fs::path> names;
    for (int i = 0; i < 4; ++i) {
      names.push_back("f" + std::to_string(i));
      folder_.Write(names.back(), Content(c.blocksPerFile * 512, i));
    }
    ChecksumsAhead ahead(Root(), c.filesAhead, c.blockBudget, Later);
    ahead.Plan(names);
    ahead.WaitIdle();
    EXPECT_EQ(ahead.Ready(), c.ready);
    // Taking one makes room for the next.
    const auto file = Open(names[0]);
    EXPECT_NE(ahead.Take(names[0], file.get()), nullptr);
    ahead.WaitIdle();
    EXPECT_EQ(ahead.Ready(), c.ready);
    // A plan without them drops what was made.
    ahead.Plan({});
    EXPECT_EQ(ahead.Ready(), 0u);
  }
}

TEST_F(ChecksumsAheadTest, NoListIsHandedOutForAFileThatMayHaveChanged) {
  struct Case {
    const char* what;
    ChecksumsAhead::Clock clock;
    // Done to the file "a" after its list was made ahead.
    std::function<void(const TestFolder&)> change;
    bool missingAtTheRequest = false;
  };
  const auto none = [](const TestFolder&) {};
  const Case cases[] = {
      {"changed in the tick it was read", Earlier, none},
      {"grown", Later, [](const TestFolder& folder) { folder.Write("a", Content(1500, 9)); }},
      {"replaced by a file of the same size",
       Later,
       [](const TestFolder& folder) {
         folder.Write("a.new", Content(1000, 9));
         fs::rename(folder.path() / "a.new", folder.path() / "a");
       }},
      {"removed", Later, [](const TestFolder& folder) { fs::remove(folder.path() / "a"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder_.Write("a", Content(1000, 1));
    ChecksumsAhead ahead(Root(), 4, 1000, c.clock);
    ahead.Plan({"a"});
    ahead.WaitIdle();
    c.change(folder_);
    const auto file = Open("a");
    EXPECT_EQ(file == nullptr, c.missingAtTheRequest);
    EXPECT_EQ(ahead.Take("a", file.get()), nullptr);
  }
}

TEST_F(ChecksumsAheadTest, AFileWrittenInPlaceAfterItWasReadIsMadeAgain) {
  // The real clock: the file's stamp must lie before the read for its list
  // to be made ahead, so wait until the clock has moved past it.
  folder_.Write("a", Content(1000, 1));
  const std::int64_t written = Open("a")->Stamp()->changedNs;
  while (ChecksumsAhead::CoarseRealTime() <= written) std::this_thread::yield();
  ChecksumsAhead ahead(Root());
  ahead.Plan({"a"});
  ahead.WaitIdle();
  ASSERT_EQ(ahead.Ready(), 1u);
  folder_.Write("a", Content(1000, 2));  // same size, same file, other bytes
  const auto file = Open("a");
  EXPECT_EQ(ahead.Take("a", file.get()), nullptr);
}

TEST_F(ChecksumsAheadTest, AFileMissingAheadIsLeftToTheRequest) {
  ChecksumsAhead ahead(Root(), 4, 1000, Later);
  ahead.Plan({"late"});
  ahead.WaitIdle();
  EXPECT_EQ(ahead.Ready(), 0u);
  folder_.Write("late", "now here");
  const auto file = Open("late");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ahead.Take("late", file.get()), nullptr);
}

}  // namespace
}  // namespace install
