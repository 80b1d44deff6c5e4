/*
 * Exercises the package file reader and writer, and the flag, move and link rules of Package.
 * Bytes, Header and Record assemble files field by field, so the reader is tested apart from the
 * writer; ReadFirst then runs header and record reading in the order they need. Other tests
 * compare the writer's output with hand-built bytes or read it back. The last tests work on
 * packages in memory, with LinkInOrder and LinkedInOrder setting up and checking the neighbour
 * links.
 */
#include "install/packages/PackageFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "install/packages/TestDirectory.h"

namespace install {
namespace {

// Builds the bytes of a package file by hand, so the tests read files that
// the writer did not produce.
struct Bytes {
  std::string data;
  Bytes& u8(std::uint32_t v) {
    // The cast keeps the low byte only, which lets u16 and u32 pass wider values without masking.
    data.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
  // Low half first gives little-endian order: 0x01020304 becomes 04 03 02 01.
  Bytes& u32(std::uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes& text(const std::string& s) {
    data += s;
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    data.append(n, '\0');
    return *this;
  }
};

// The arguments change only what the fields claim. The result is 32 bytes long whatever
// header_size says, and it announces one package.
Bytes Header(std::uint32_t header_size = 32, std::uint32_t package_record_size = 20,
             std::uint32_t item_record_size = 8, std::uint32_t version = 0x00010002) {
  Bytes b;
  b.text("PkgM").u32(version).u32(header_size).u32(package_record_size);
  b.u32(item_record_size).u32(1).u32(0).u32(0);
  return b;
}

// A standard record: name, text, the given flags and item names.
void Record(Bytes& b, const std::string& name, std::uint32_t flags,
            const std::vector<std::string>& items = {}) {
  // The fixed part is 1 + 1 + 2 + 4 * 4 = 20 bytes, matching the default record size; the second
  // length is 4 for "text".
  b.u8(name.size()).u8(4).u16(items.size()).u32(1000).u32(7).u32(9).u32(flags);
  b.text(name).text("text");
  // Two lengths, two filler bytes and the value 42 make the 8 fixed bytes of an item, followed by
  // its name and the one-byte text.
  for (const auto& item : items) b.u8(item.size()).u8(1).u16(0).u32(42).text(item).text("t");
}

class PackageFileTest : public TestDirectory {
 protected:
  // Reads the header and the first record of bytes into package.
  bool ReadFirst(const std::string& bytes, Package& package) {
    auto file = OpenFile(Put("pkg", bytes), FileMode::Read);
    if (!file) return false;
    auto header = ReadPackageFileHeader(*file);
    // A refused header ends here with package untouched. An accepted one has already moved the
    // file to the first record, so the order of the two calls matters.
    return header && ReadPackageRecord(*file, *header, package);
  }
};

TEST_F(PackageFileTest, HeaderIsCheckedForMagicVersionAndLength) {
  struct Case {
    std::string bytes;
    bool accepted;
  };
  std::string swapped = Header().data;
  // The reversed letters load as 0x506B674D instead of 0x4D676B50, so a file with the magic in the
  // other byte order is refused.
  swapped.replace(0, 4, "MgkP");
  // The version limit is inclusive: 0x00010000 passes and 0x0000FFFF, one less, fails. There is no
  // upper limit, so 0x7FFFFFFF passes. 31 bytes are one short of a header.
  const Case cases[] = {
      {Header().data, true},
      {Header(32, 20, 8, 0x00010000).data, true},
      {Header(32, 20, 8, 0x7FFFFFFF).data, true},
      {Header(32, 20, 8, 0x0000FFFF).data, false},
      {swapped, false},
      {Header().data.substr(0, 31), false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto file = OpenFile(Put("h", c.bytes), FileMode::Read);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadPackageFileHeader(*file).has_value(), c.accepted) << testing::PrintToString(c.bytes);
  }
}

TEST_F(PackageFileTest, HeaderSizePlacesTheFirstRecord) {
  for (std::uint32_t header_size : {40u, 24u}) {
    Bytes body;
    Record(body, "Lobby", 0);
    // With 24 the record starts inside the 32 bytes, over the reserved
    // fields.
    std::string bytes = Header(header_size).data;
    // Pads the header with zeros to 40 bytes or cuts it to 24. In the second case the header read
    // takes in the first 8 record bytes as reserved fields, and the seek back to 24 lets the
    // record be read from its start.
    bytes.resize(header_size);
    bytes += body.data;
    Package package;
    ASSERT_TRUE(ReadFirst(bytes, package)) << header_size;
    EXPECT_EQ(package.name(), "Lobby");
    EXPECT_EQ(package.Size(), 1000u);
  }
}

TEST_F(PackageFileTest, FlagsFromTheFileMergeIntoThePackage) {
  struct Case {
    std::uint32_t before;
    std::uint32_t file;
    std::uint32_t after;
  };
  // In the row with 0x1F all five flags are named, but Installed drops Alternate: 0x1F without
  // 0x08 is 0x17.
  const Case cases[] = {
      {0x00, 0x09, 0x01},  // installed wins over alternate
      {0x00, 0x08, 0x08},
      {0x01, 0x08, 0x08},  // alternate clears installed
      {0x08, 0x01, 0x01},
      {0x04, 0x02, 0x06},  // flags the file does not name stay
      {0x12, 0x00, 0x12},
      {0x00, 0x1F, 0x17},
      {0x00, 0xFFFFFFE0, 0x00},  // unknown bits are ignored
  };
  for (const Case& c : cases) {
    Package package;
    for (auto flag : {PackageFlag::Installed, PackageFlag::Flag02, PackageFlag::Flag04,
                      PackageFlag::Alternate, PackageFlag::Flag10}) {
      package.SetFlag(flag, (c.before & static_cast<std::uint32_t>(flag)) != 0);
    }
    Bytes b = Header();
    Record(b, "Cashier", c.file);
    ASSERT_TRUE(ReadFirst(b.data, package));
    EXPECT_EQ(package.flags(), c.after) << std::hex << c.before << " " << c.file;
  }
}

TEST_F(PackageFileTest, WriterProducesTheStandardLayout) {
  Package package;
  package.SetName(std::string(300, 'n'));
  package.SetText("about");
  package.SetSize(0x01020304);
  package.SetNumber1(5);
  package.SetNumber2(6);
  package.SetInstalled(true, false);
  package.SetFlag(PackageFlag::Flag10, true);
  // Of three entries one is null, so the record must count two items and leave no gap between
  // them.
  Package::Items items;
  items.push_back(std::make_unique<PackageItem>("a", "x", 1));
  items.push_back(nullptr);
  items.push_back(std::make_unique<PackageItem>(">>", "", 2));
  package.SetItems(std::move(items));
  {
    // The inner block lets the file handle go out of scope before the content is read back and
    // compared.
    auto file = OpenFile(dir_ / "out", FileMode::Create);
    ASSERT_NE(file, nullptr);
    // The count is written as given: 3 goes into the header although one record follows.
    ASSERT_TRUE(WritePackageFileHeader(*file, 3));
    ASSERT_TRUE(WritePackageRecord(*file, package));
  }
  Bytes expected;
  expected.text("PkgM").u32(0x00010002).u32(32).u32(20).u32(8).u32(3).u32(0).u32(0);
  // The 300-byte name is cut to 255, the most a one-byte length can hold. The flags are Installed
  // 0x01 plus Flag10 0x10, giving 0x11.
  expected.u8(255).u8(5).u16(2).u32(0x01020304).u32(5).u32(6).u32(0x11);
  expected.text(std::string(255, 'n')).text("about");
  expected.u8(1).u8(1).u16(0).u32(1).text("a").text("x");
  // A marker name is stored like any other text, as two bytes with length 2.
  expected.u8(2).u8(0).u16(0).u32(2).text(">>");
  EXPECT_EQ(Get("out"), expected.data);
}

TEST_F(PackageFileTest, RecordsSurviveAWriteAndReadInSequence) {
  Package first;
  first.SetName("Lobby");
  first.SetInstalled(false, true);
  Package::Items items;
  items.push_back(std::make_unique<PackageItem>(">>", "one", 1));
  items.push_back(std::make_unique<PackageItem>("<<", "two", 2));
  items.push_back(std::make_unique<PackageItem>("plain", "", 3));
  first.SetItems(std::move(items));
  Package second;
  second.SetName("Blackjack");
  second.SetText("cards");
  second.SetSize(77);
  {
    auto file = OpenFile(dir_ / "list", FileMode::Create);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(WritePackageFileHeader(*file, 2));
    ASSERT_TRUE(WritePackageRecord(*file, first));
    ASSERT_TRUE(WritePackageRecord(*file, second));
  }
  auto file = OpenFile(dir_ / "list", FileMode::Read);
  ASSERT_NE(file, nullptr);
  auto header = ReadPackageFileHeader(*file);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->package_count, 2u);
  Package a, b;
  ASSERT_TRUE(ReadPackageRecord(*file, *header, a));
  // Reading the first record buffers up to 4096 bytes and so runs into the second. This read works
  // only because the reader puts the file position back to the end of the first record.
  ASSERT_TRUE(ReadPackageRecord(*file, *header, b));
  Package none;
  // ReadPackageRecord does not look at package_count; this third read fails because the file has
  // no bytes left.
  EXPECT_FALSE(ReadPackageRecord(*file, *header, none));

  EXPECT_EQ(a.name(), "Lobby");
  EXPECT_TRUE(a.alternate());
  EXPECT_FALSE(a.installed());
  ASSERT_EQ(a.ItemCount(), 3u);
  // Comparing addresses, not texts, proves that the name refers to the shared marker and is no
  // copy.
  EXPECT_EQ(&a.items()[0]->name(), &kForwardMarker);
  EXPECT_EQ(&a.items()[1]->name(), &kBackMarker);
  EXPECT_FALSE(a.items()[2]->HasSharedName());
  EXPECT_EQ(a.items()[2]->name(), "plain");
  EXPECT_EQ(a.items()[1]->text(), "two");
  EXPECT_EQ(a.items()[2]->value(), 3u);
  EXPECT_EQ(b.name(), "Blackjack");
  EXPECT_EQ(b.text(), "cards");
  EXPECT_EQ(b.Size(), 77u);
  EXPECT_EQ(b.ItemCount(), 0u);
}

TEST_F(PackageFileTest, OtherRecordSizesAreHonoured) {
  // Larger records: the extra bytes are skipped.
  Bytes large = Header(32, 24, 11);
  // 24 bytes of fixed part are the 20 known ones plus 0xDEADBEEF. The name starts after the extra
  // bytes, so a reader that failed to skip them would take them for text.
  large.u8(3).u8(0).u16(1).u32(10).u32(11).u32(12).u32(0x01).u32(0xDEADBEEF).text("Big");
  // The 11-byte item record ends in three extra bytes before the name "i".
  large.u8(1).u8(0).u16(0).u32(5).u8(0xAA).u8(0xBB).u8(0xCC).text("i");
  Package package;
  ASSERT_TRUE(ReadFirst(large.data, package));
  EXPECT_EQ(package.name(), "Big");
  EXPECT_EQ(package.number2(), 12u);
  EXPECT_TRUE(package.installed());
  ASSERT_EQ(package.ItemCount(), 1u);
  EXPECT_EQ(package.items()[0]->name(), "i");
  EXPECT_EQ(package.items()[0]->value(), 5u);

  // Smaller records: the missing fields read as zero.
  Bytes small = Header(32, 8, 2);
  // Eight bytes hold just the two lengths, the item count and the size; the two-byte item record
  // holds just its lengths.
  small.u8(3).u8(0).u16(1).u32(10).text("Few").u8(1).u8(0).text("j");
  Package few;
  // A missing field is stored as zero, not left alone, so the earlier 99 must be gone after the
  // read.
  few.SetNumber1(99);
  ASSERT_TRUE(ReadFirst(small.data, few));
  EXPECT_EQ(few.name(), "Few");
  EXPECT_EQ(few.Size(), 10u);
  EXPECT_EQ(few.number1(), 0u);
  ASSERT_EQ(few.ItemCount(), 1u);
  EXPECT_EQ(few.items()[0]->name(), "j");
  EXPECT_EQ(few.items()[0]->value(), 0u);
}

TEST_F(PackageFileTest, AnIncompleteRecordLeavesThePackageAsItWas) {
  Bytes full = Header();
  Record(full, "Lobby", 0x01, {"one", "two", "three"});
  // The reader must compare the claimed size with what is left in the file, and fail, rather than
  // seek past the end. The item size below tests the same inside the item loop.
  Bytes huge_record = Header(32, 0xFFFFFFFF);
  Record(huge_record, "Lobby", 0);
  Bytes huge_item = Header(32, 20, 0xFFFFFFF0);
  Record(huge_item, "Lobby", 0, {"one"});
  // The first record is placed far beyond the end, so there is nothing to read there.
  Bytes far_record = Header(0xFFFFFFFF);
  Record(far_record, "Lobby", 0);
  // The cuts add up the parts in file order: 32 header bytes, 20 fixed record bytes, 5 for
  // "Lobby", 4 for "text", then 3 of the 8 item bytes.
  const std::string cases[] = {
      full.data.substr(0, full.data.size() - 1),   // inside the last item
      full.data.substr(0, 32 + 20 + 5 + 4 + 3),    // inside the first item record
      full.data.substr(0, 32 + 20 + 2),            // inside the name
      full.data.substr(0, 32 + 10),                // inside the record
      huge_record.data,
      huge_item.data,
      far_record.data,
  };
  for (const std::string& bytes : cases) {
    Package package;
    package.SetName("Earlier");
    package.SetSize(5);
    Package::Items items;
    items.push_back(std::make_unique<PackageItem>("kept", "", 1));
    package.SetItems(std::move(items));

    EXPECT_FALSE(ReadFirst(bytes, package)) << bytes.size();
    EXPECT_EQ(package.name(), "Earlier");
    EXPECT_EQ(package.Size(), 5u);
    // The full record carries Installed, so this would fail if flags were applied before the items
    // were read.
    EXPECT_FALSE(package.installed());
    ASSERT_EQ(package.ItemCount(), 1u);
    EXPECT_EQ(package.items()[0]->name(), "kept");
  }
  // The uncut bytes do read, which shows that the failures above come from the cuts and sizes.
  Package package;
  EXPECT_TRUE(ReadFirst(full.data, package));
  EXPECT_EQ(package.ItemCount(), 3u);
}

TEST_F(PackageFileTest, ARecordWithoutItemsFreesTheOldOnes) {
  Bytes b = Header();
  Record(b, "Lobby", 0);
  Package package;
  Package::Items items;
  items.push_back(std::make_unique<PackageItem>("old", "", 1));
  package.SetItems(std::move(items));
  ASSERT_TRUE(ReadFirst(b.data, package));
  EXPECT_EQ(package.ItemCount(), 0u);
}

TEST(PackageTest, SetInstalledKeepsInstalledAndAlternateApart) {
  struct Case {
    bool was_installed, was_alternate, installed, alternate, now_installed, now_alternate;
  };
  // Both arguments true gives installed; both false leaves either earlier state in place.
  const Case cases[] = {
      {false, true, true, true, true, false},
      {true, false, false, true, false, true},
      {true, false, false, false, true, false},
      {false, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    Package package;
    package.SetFlag(PackageFlag::Installed, c.was_installed);
    package.SetFlag(PackageFlag::Alternate, c.was_alternate);
    package.SetInstalled(c.installed, c.alternate);
    EXPECT_EQ(package.installed(), c.now_installed);
    EXPECT_EQ(package.alternate(), c.now_alternate);
  }
}

TEST(PackageTest, TakeContentFromMovesTextsAndItemsAndKeepsTheLinks) {
  Package neighbour;
  Package target;
  // Target and source get different links, so the checks can tell that target keeps its own and
  // takes none from source.
  target.SetNext(&neighbour);
  target.SetName("old");
  Package source;
  source.SetName("Lobby");
  source.SetText("t");
  source.SetSize(10);
  source.SetNumber1(1);
  source.SetNumber2(2);
  source.SetInstalled(true, false);
  source.SetPrev(&neighbour);
  Package::Items items;
  items.push_back(std::make_unique<PackageItem>("<<", "", 3));
  source.SetItems(std::move(items));

  target.TakeContentFrom(source);
  EXPECT_EQ(target.name(), "Lobby");
  EXPECT_EQ(target.text(), "t");
  EXPECT_EQ(target.Size(), 10u);
  EXPECT_EQ(target.number1(), 1u);
  EXPECT_EQ(target.number2(), 2u);
  EXPECT_TRUE(target.installed());
  ASSERT_EQ(target.ItemCount(), 1u);
  EXPECT_EQ(target.next(), &neighbour);
  EXPECT_EQ(target.prev(), nullptr);
  EXPECT_EQ(source.name(), "");
  EXPECT_EQ(source.text(), "");
  EXPECT_EQ(source.ItemCount(), 0u);
  EXPECT_EQ(source.Size(), 10u);  // copied, not moved
}

// Links the packages into a list in container order.
void LinkInOrder(std::vector<Package>& packages) {
  // The links are addresses inside the vector; the first package has no previous one and the last
  // no next one.
  for (std::size_t i = 0; i < packages.size(); ++i) {
    packages[i].SetPrev(i > 0 ? &packages[i - 1] : nullptr);
    packages[i].SetNext(i + 1 < packages.size() ? &packages[i + 1] : nullptr);
  }
}

// True when every package's links point at its neighbours in the container.
::testing::AssertionResult LinkedInOrder(const std::vector<Package>& packages) {
  for (std::size_t i = 0; i < packages.size(); ++i) {
    const Package* prev = i > 0 ? &packages[i - 1] : nullptr;
    const Package* next = i + 1 < packages.size() ? &packages[i + 1] : nullptr;
    if (packages[i].prev() != prev || packages[i].next() != next)
      return ::testing::AssertionFailure() << "package " << i << " (" << packages[i].name() << ") is linked elsewhere";
  }
  return ::testing::AssertionSuccess();
}

TEST(PackageTest, AMovedPackageTakesItsPlaceInTheList) {
  std::vector<Package> packages(3);
  packages[0].SetName("Lobby");
  packages[1].SetName("Cashier");
  packages[2].SetName("Blackjack");
  LinkInOrder(packages);
  // Growing the capacity forces new storage. When the first package moves, the second, still in
  // the old storage, is pointed at its new address; when the second moves, it passes that link on
  // and corrects the first one's next.
  packages.reserve(packages.capacity() * 4);  // every package moves to new storage
  EXPECT_TRUE(LinkedInOrder(packages));
  EXPECT_EQ(packages[1].name(), "Cashier");

  // Move assignment: the target leaves its own list, the source's
  // neighbours point at the target, and the source is left unlinked.
  Package outsider;
  outsider.SetName("Poker");
  // The slot packages[1] stays in the vector, but empty and outside the list, while moved stands
  // between its neighbours.
  Package moved(std::move(packages[1]));
  EXPECT_EQ(packages[0].next(), &moved);
  EXPECT_EQ(packages[2].prev(), &moved);
  EXPECT_EQ(packages[1].prev(), nullptr);
  EXPECT_EQ(packages[1].next(), nullptr);
  // The slot has no links to undo, so it simply takes the place of moved, and the list is in
  // container order again.
  packages[1] = std::move(moved);
  EXPECT_TRUE(LinkedInOrder(packages));
  // Unlinking Lobby clears the prev of packages[1]. As outsider has no neighbours, the slot ends
  // up with no links either.
  packages[0] = std::move(outsider);  // Lobby leaves the list, Poker takes no place
  EXPECT_EQ(packages[0].name(), "Poker");
  EXPECT_EQ(packages[0].next(), nullptr);
  EXPECT_EQ(packages[1].prev(), nullptr);
}

}  // namespace
}  // namespace install
