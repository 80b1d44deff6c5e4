/*
 * Runs Publish on small package folders built under the temporary folder, then checks the root it
 * makes or the reason it gives for refusing. A successful root is read back twice, through Catalog
 * as the server sees it and through the install readers. The fixture keeps source and root side by
 * side in one base folder, so counting the entries there also reveals a staging folder left
 * behind.
 */
#include "peers/packageserver/Publish.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "install/packages/FileHandle.h"
#include "install/packages/PackageFile.h"
#include "peers/packageserver/Catalog.h"

namespace packageserver {
namespace {

namespace fs = std::filesystem;

// The members are public because the case lambdas reach them through a PublishTest reference,
// which protected access from a derived test class would not allow.
class PublishTest : public ::testing::Test {
 public:
  // The process id keeps test programs running at the same time apart. Only the source folder is
  // created, so Publish normally meets a target that does not exist.
  PublishTest() : base_(fs::temp_directory_path() / ("publish-test-" + std::to_string(getpid()))) {
    fs::remove_all(base_);
    fs::create_directories(source_);
  }
  ~PublishTest() override { fs::remove_all(base_); }

  // Creates the parent folders from the name, so "Lobby/art/table.bin" is enough to make a
  // package; empty content still makes a file.
  void Write(const std::string& name, const std::string& content) {
    fs::create_directories((source_ / name).parent_path());
    std::ofstream(source_ / name, std::ios::binary) << content;
  }

  bool Run(std::string* error) {
    std::vector<std::string> report;
    return Publish(source_, root_, error, &report);
  }

  // Must stay declared before the two paths below, which are initialized from it in declaration
  // order.
  const fs::path base_;
  const fs::path source_ = base_ / "source";
  const fs::path root_ = base_ / "root";
};

TEST_F(PublishTest, WritesEachPackageWithItsPackageFile) {
  Write("Lobby/lobby.txt", "the lobby");
  Write("Lobby/art/table.bin", std::string(1000, 't'));
  Write("Lobby/empty", "");
  Write("Lobby/installed/Lobby", "an old package file, replaced");
  Write("Cashier/cashier.txt", "cash");
  // A plain file beside the package folders is skipped, which the package count of 2 below
  // confirms.
  Write("README", "not a package");
  std::string error;
  ASSERT_TRUE(Run(&error)) << error;

  auto catalog = Catalog::Load(root_, &error);
  ASSERT_TRUE(catalog) << error;
  ASSERT_EQ(catalog->packages().size(), 2u);
  // Packages come in name order, Cashier before Lobby.
  const ServedPackage& lobby = catalog->packages()[1];
  EXPECT_EQ(lobby.name, "Lobby");
  // Three source files and the package file; the old installed/Lobby is replaced, not added as a
  // fifth.
  ASSERT_EQ(lobby.files.size(), 4u);
  // The catalog has an order of its own: by name, art/table.bin would come first, as it does in
  // the record below.
  EXPECT_EQ(lobby.files[0].name, "empty");

  auto file = install::OpenFile(root_ / "Lobby/installed/Lobby", install::FileMode::Read);
  ASSERT_TRUE(file);
  const auto header = install::ReadPackageFileHeader(*file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->package_count, 1u);
  install::Package record;
  ASSERT_TRUE(install::ReadPackageRecord(*file, *header, record));
  EXPECT_EQ(record.name(), "Lobby");
  EXPECT_EQ(record.Size(), lobby.total);  // what the server announces
  // Looked up by name, because the expected size of the package file is taken from what the
  // catalog found on disk.
  const auto packageFile = std::find_if(lobby.files.begin(), lobby.files.end(),
                                        [](const ServedFile& f) { return f.name == "installed/Lobby"; });
  ASSERT_NE(packageFile, lobby.files.end());
  std::vector<std::pair<std::string, std::uint32_t>> items;
  for (const auto& item : record.items()) items.emplace_back(item->name(), item->value());
  // Source files in name order, then the package file, whose size was computed before it was
  // written and must match the real one.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::uint32_t>>{
                       {"art/table.bin", 1000}, {"empty", 0}, {"lobby.txt", 9}, {"installed/Lobby", packageFile->size}}));
  EXPECT_EQ(lobby.total, 1000u + 9u + packageFile->size);
}

TEST_F(PublishTest, RefusesWhatTheWireOrTheInstallerCannotCarry) {
  struct Case {
    const char* what;
    std::function<void(PublishTest&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"255 files and the package file",
       [](PublishTest& t) {
         // With the package file these make 256, one more than allowed.
         for (int i = 0; i < 255; ++i) t.Write("Lobby/f" + std::to_string(i), "x");
       },
       "at most 255 files"},
      {"a name of 237 bytes", [](PublishTest& t) { t.Write("Lobby/" + std::string(237, 'n'), "x"); }, "longer than 236"},
      {"a backslash in a name", [](PublishTest& t) { t.Write("Lobby/a\\b", "x"); }, "holds '\\'"},
      {"a drive colon in a name", [](PublishTest& t) { t.Write("Lobby/c:evil", "x"); }, "holds ':'"},
      {"a control byte in a name", [](PublishTest& t) { t.Write("Lobby/a\nb", "x"); }, "control byte"},
      {"a symbolic link", [](PublishTest& t) {
         t.Write("Lobby/a", "x");
         fs::create_symlink("/etc/passwd", t.source_ / "Lobby/link");
       },
       "no symbolic links"},
      {"a file of 2 GiB",
       [](PublishTest& t) {
         t.Write("Lobby/big", "");
         // 2147483648 bytes, the smallest size that is refused.
         fs::resize_file(t.source_ / "Lobby/big", std::uint64_t{1} << 31);  // sparse
       },
       "smaller than 2 GiB"},
      {"a package of 2 GiB",
       [](PublishTest& t) {
         t.Write("Lobby/a", "");
         t.Write("Lobby/b", "");
         // Two files of 1073741824 bytes each pass the limit for one file, but their sum reaches 2
         // GiB.
         fs::resize_file(t.source_ / "Lobby/a", std::uint64_t{1} << 30);
         fs::resize_file(t.source_ / "Lobby/b", std::uint64_t{1} << 30);
       },
       "add up to less than 2 GiB"},
      {"a root that is not empty",
       [](PublishTest& t) {
         t.Write("Lobby/a", "x");
         // One entry, even an empty folder, is enough to make the root count as not empty.
         fs::create_directories(t.root_ / "old");
       },
       "not an empty folder"},
      {"a plain file named installed", [](PublishTest& t) { t.Write("Lobby/installed", "x"); }, "named installed"},
      {"nothing to publish", [](PublishTest&) {}, "holds no package folders"},
  };
  for (const Case& c : cases) {
    // The cases share one fixture object, so the folders are reset by hand; otherwise files of an
    // earlier case could cause the refusal.
    fs::remove_all(base_);
    fs::create_directories(source_);
    c.make(*this);
    std::string error;
    EXPECT_FALSE(Run(&error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // Nothing of the root was written (a root that was there stays as it was).
    EXPECT_EQ(fs::exists(root_ / "Lobby"), false) << c.what;
    // The base folder holds the source, and the root only where the case made it, so 1 or 2
    // entries; a forgotten staging folder would add one.
    EXPECT_EQ(std::distance(fs::directory_iterator(base_), fs::directory_iterator()), fs::exists(root_) ? 2 : 1) << c.what;
  }
}

TEST_F(PublishTest, ARootInsideTheSourceIsRefused) {
  Write("Lobby/a", "x");
  std::vector<std::string> report;
  std::string error;
  // The root does not exist yet, so the refusal has to come from comparing the paths alone.
  EXPECT_FALSE(Publish(source_, source_ / "root", &error, &report));
  EXPECT_NE(error.find("inside the source"), std::string::npos) << error;
  // Written with a trailing separator, the source is still the same folder.
  EXPECT_FALSE(Publish(source_ / "", source_ / "root", &error, &report));
  EXPECT_NE(error.find("inside the source"), std::string::npos) << error;
}

TEST_F(PublishTest, FoldersWithATrailingSeparatorArePublished) {
  Write("Lobby/a", "x");
  std::vector<std::string> report;
  std::string error;
  // Appending an empty path adds the separator. Taken as written, the parent of "root/" would be
  // root itself, and staging would land inside the target.
  ASSERT_TRUE(Publish(source_ / "", root_ / "", &error, &report)) << error;
  EXPECT_TRUE(fs::exists(root_ / "Lobby/installed/Lobby"));
  EXPECT_EQ(std::distance(fs::directory_iterator(base_), fs::directory_iterator()), 2);  // no staging left
}

}  // namespace
}  // namespace packageserver
