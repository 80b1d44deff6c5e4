#include "install/net/PackageTransfer.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <string>
#include <vector>

#include "install/net/DownloadReport.h"
#include "install/packages/LittleEndian.h"
#include "install/packages/Package.h"
#include "install/platform/TestFolder.h"

namespace install {
namespace {

namespace fs = std::filesystem;

const std::string kCommunicationError = "retry: Communication error.";

// ---- Server messages, as a package server sends them ----------------------

Bytes PackageReply(std::uint8_t level, std::uint8_t files, std::uint32_t total) {
  Bytes message = {8, 'C', level, files, 0, 0, 0, 0};
  Store32(message.data() + 4, total);
  return message;
}

Md4Digest DigestOf(const std::string& content) {
  return Md4Of({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
}

Bytes FileEntry(const std::string& name, const Md4Digest& digest) {
  Bytes message(19 + name.size(), 0);
  message[0] = static_cast<std::uint8_t>(message.size());
  message[1] = 'F';
  std::copy(digest.begin(), digest.end(), message.begin() + 2);
  std::copy(name.begin(), name.end(), message.begin() + 18);
  return message;
}

Bytes ListEnd() { return {3, 'F', 0}; }

Bytes SizeReply(std::uint32_t size) {
  Bytes message = {6, 'S', 0, 0, 0, 0};
  Store32(message.data() + 2, size);
  return message;
}

Bytes DataBlock(char kind, std::int32_t reference, const Bytes& payload = {}) {
  Bytes message = {static_cast<std::uint8_t>(7 + payload.size()), 'B', static_cast<std::uint8_t>(kind), 0, 0, 0, 0};
  Store32(message.data() + 3, static_cast<std::uint32_t>(reference));
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

Bytes Raw(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Join(std::initializer_list<Bytes> messages) {
  Bytes all;
  for (const Bytes& message : messages) all.insert(all.end(), message.begin(), message.end());
  return all;
}

// Content whose 512-byte blocks all differ.
std::string Pattern(std::size_t size, int seed = 0) {
  std::string content(size, '\0');
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 7 + i / 512 * 13 + seed) % 251);
  return content;
}

// ---- The transfer's surroundings ------------------------------------------

// Records what the transfer sends and asks of its connection.
class RecordingLink : public PackageLink {
 public:
  bool Send(std::span<const std::uint8_t> bytes) override {
    sent.emplace_back(bytes.begin(), bytes.end());
    return sendWorks;
  }
  void Reconnect() override { ++reconnects; }
  void AdvanceServer() override { ++advances; }

  std::vector<Bytes> sent;
  bool sendWorks = true;
  int reconnects = 0;
  int advances = 0;
};

// Records every report as a line of text.
class RecordingReport : public DownloadReport {
 public:
  void PhaseComplete() override { events.push_back("complete"); }
  void ScheduleRetry(const std::string& text) override { events.push_back("retry: " + text); }
  void Fail(const std::string& text) override { events.push_back("fail: " + text); }
  void AddProgress(std::int64_t bytes) override {
    progress += bytes;
    ++progressCalls;
  }
  void Clear() {
    events.clear();
    progress = 0;
    progressCalls = 0;
  }

  std::vector<std::string> events;
  std::int64_t progress = 0;
  int progressCalls = 0;  // one per batch of received bytes
};

class PackageTransferTest : public testing::Test {
 protected:
  void SetUp() override {
    packages_[0].SetName("Lobby");
    packages_[1].SetName("Cashier");
    packages_[2].SetName("Blackjack");
    fs::create_directories(install_);
  }

  // A transfer of the first count packages, already in the package pass
  // unless gameInformation.
  void Begin(std::size_t count = 1, bool gameInformation = false) {
    transfer_ = std::make_unique<PackageTransfer>(link_, report_, *InstallRoot::FromPath(install_),
                                                  std::span<Package>(packages_).first(count));
    if (!gameInformation) {
      // The game information pass of the last package switches to the
      // package pass.
      for (std::size_t i = 0; i + 1 < count; ++i) {
        Connect();
        Feed(Join({PackageReply(1, 0, 0), ListEnd()}));
      }
      Connect();
      Feed(Join({PackageReply(1, 0, 0), ListEnd()}));
      report_.Clear();
      link_ = RecordingLink();
      ASSERT_TRUE(transfer_->fetchingFiles());
    }
  }

  void Connect() {
    transfer_->Restart();
    transfer_->OnConnected();
  }

  // Hands bytes to the transfer as a connection does: what it leaves stays
  // for the next read.
  void Feed(const Bytes& bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    const std::size_t used = transfer_->OnReceive(pending_);
    ASSERT_LE(used, pending_.size());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  }

  // Starts the package pass of one package listing files (name, content)
  // with their digests, and a total of total bytes.
  void ListFiles(const std::vector<std::pair<std::string, std::string>>& files, std::uint32_t total) {
    Connect();
    Bytes list = PackageReply(1, static_cast<std::uint8_t>(files.size()), total);
    for (const auto& [name, content] : files) list = Join({list, FileEntry(name, DigestOf(content))});
    Feed(Join({list, ListEnd()}));
  }

  std::string Staged(const std::string& name) const { return TestFolder::Read(patch_ / name); }

  TestFolder folder_;
  const fs::path install_ = folder_.path() / "Coralbay";
  const fs::path patch_ = folder_.path() / "Coralbay" / "_patch";
  std::array<Package, 3> packages_;
  RecordingLink link_;
  RecordingReport report_;
  std::unique_ptr<PackageTransfer> transfer_;
  Bytes pending_;
};

TEST_F(PackageTransferTest, GameInformationListsEveryPackageAndSwitchesToThePackagePass) {
  Begin(3, true);
  const std::uint32_t totals[] = {1000, 0, 70000};
  for (std::size_t i = 0; i < 3; ++i) {
    Connect();
    ASSERT_EQ(link_.sent.size(), i + 1);
    EXPECT_EQ(link_.sent.back(), BuildPackageRequest(packages_[i].name()));
    Feed(Join({PackageReply(1, 2, totals[i]), FileEntry("a", DigestOf("x")), FileEntry("dir/b", DigestOf("y")),
               ListEnd()}));
    EXPECT_EQ(packages_[i].Size(), totals[i]);
    EXPECT_EQ(transfer_->ListedFileCount(i), 2u);
    EXPECT_EQ(link_.reconnects, i < 2 ? static_cast<int>(i) + 1 : 2);
  }
  EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
  EXPECT_TRUE(transfer_->fetchingFiles());
  EXPECT_EQ(transfer_->currentPackage(), 0u);
  EXPECT_FALSE(fs::exists(patch_));  // nothing is written in this pass
  // The phase is over: a server closing the idle connection is no error.
  transfer_->OnSocketError();
  EXPECT_EQ(report_.events.size(), 1u);
}

TEST_F(PackageTransferTest, FetchesEachFileAsADeltaAndResumesAPartialFile) {
  const std::string fresh = Pattern(300, 1), updated = Pattern(1100, 2);
  std::string installed = updated;
  installed[600] ^= 1;  // the second block changed
  fs::create_directories(install_ / "dir");
  folder_.Write(install_ / "dir" / "updated", installed);
  folder_.Write(patch_ / "fresh", fresh.substr(0, 100));  // an interrupted earlier try
  Begin();
  ListFiles({{"fresh", fresh}, {"dir\\updated", updated}}, 1400);

  // The request of the first file resumes at 100 with no checksums.
  ASSERT_EQ(link_.sent.size(), 2u);
  Bytes expected = *BuildFileRequest(100, 0, "fresh");
  const Bytes end = BuildChecksumEnd();
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(link_.sent[1], expected);
  EXPECT_EQ(transfer_->received(), 100);

  Feed(Join({SizeReply(300), DataBlock('R', -1, Raw(fresh.substr(100, 200)))}));
  EXPECT_EQ(Staged("fresh"), fresh);

  // The second: three checksums of the installed copy, in one message.
  ASSERT_EQ(link_.sent.size(), 3u);
  const auto checksums = BuildChecksumList(install_ / "dir" / "updated");
  expected = *BuildFileRequest(0, 3, "dir\\updated");
  for (const Bytes& part : {BuildChecksumMessages(*checksums), end}) expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(link_.sent[2], expected);

  // Block 0 reused, the changed block sent as literals, the cut last block reused.
  Bytes blocks = Join({SizeReply(1100), DataBlock('R', 0)});
  for (std::size_t at = 512; at < 1024; at += 128) {
    blocks = Join({blocks, DataBlock('R', -1, Raw(updated.substr(at, 128)))});
  }
  Feed(Join({blocks, DataBlock('R', 2)}));
  EXPECT_EQ(Staged("dir/updated"), updated);
  EXPECT_EQ(report_.progress, 200 + 1100);
  EXPECT_EQ(transfer_->reusedBytes(), 512 + 76);
  EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
  EXPECT_EQ(transfer_->ListedFileCount(0), 0u);  // every file verified
}

TEST_F(PackageTransferTest, ChecksumsMadeAheadAreSentOnlyWhileTheFileIsUnchanged) {
  struct Case {
    const char* what;
    // Done to the installed copy of the second file while the first comes in.
    std::function<void(const TestFolder&, const fs::path&)> change;
  };
  const Case cases[] = {
      {"unchanged", [](const TestFolder&, const fs::path&) {}},
      {"rewritten in place", [](const TestFolder& f, const fs::path& at) { f.Write(at / "second", Pattern(1100, 7)); }},
      {"grown", [](const TestFolder& f, const fs::path& at) { f.Write(at / "second", Pattern(1700, 7)); }},
      {"replaced",
       [](const TestFolder& f, const fs::path& at) {
         f.Write(at / "other", Pattern(1100, 8));
         fs::rename(at / "other", at / "second");
       }},
      {"removed", [](const TestFolder&, const fs::path& at) { fs::remove(at / "second"); }},
  };
  const std::string first = Pattern(300, 1), second = Pattern(1100, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install_);
    folder_.Write(install_ / "second", Pattern(1100, 3));
    // A copy changed in the clock's present tick is never read ahead: wait
    // for the clock to move on, so that the list is made ahead.
    const std::int64_t stamped = OpenFile(install_ / "second", FileMode::Read)->Stamp()->changedNs;
    while (ChecksumsAhead::CoarseRealTime() <= stamped) std::this_thread::yield();
    link_ = RecordingLink();
    report_.Clear();
    pending_.clear();
    Begin();
    ListFiles({{"first", first}, {"second", second}}, 1400);
    ASSERT_EQ(link_.sent.size(), 2u);
    transfer_->checksumsAhead().WaitIdle();
    ASSERT_EQ(transfer_->checksumsAhead().Ready(), 1u);

    c.change(folder_, install_);
    Feed(Join({SizeReply(300), DataBlock('R', -1, Raw(first.substr(0, 150))), DataBlock('R', -1, Raw(first.substr(150)))}));
    ASSERT_EQ(link_.sent.size(), 3u);
    // The request describes the copy as it is now.
    const auto now = BuildChecksumList(install_ / "second");
    Bytes expected = *BuildFileRequest(0, now ? now->Count() : 0, "second");
    if (now) {
      const Bytes messages = BuildChecksumMessages(*now);
      expected.insert(expected.end(), messages.begin(), messages.end());
    }
    const Bytes end = BuildChecksumEnd();
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(link_.sent[2], expected);
    transfer_.reset();
  }
}

TEST_F(PackageTransferTest, BlockReferencesAreZeroFilledAndCutToTheFileSize) {
  struct Case {
    const char* what;
    std::size_t installedSize;  // 0: no installed copy
    std::string staged;         // a partial file from an earlier try
    std::uint32_t fileSize;
    std::string literal;        // sent with the reference in one block
    std::int32_t reference;
    std::string expected;       // the staged file afterwards
  };
  const std::string copy = Pattern(1024, 3);
  const Case cases[] = {
      {"a whole block", 1024, "", 512, "", 1, copy.substr(512)},
      {"the last block of an odd size", 1024, copy.substr(0, 512), 700, "", 1, copy.substr(0, 700)},
      {"a short installed copy is padded", 600, "", 1024, "", 1, copy.substr(512, 88) + std::string(424, '\0')},
      {"a block past the copy gives zeros", 600, "", 512, "", 5, std::string(512, '\0')},
      {"literals and a block near the end", 1024, "", 400, "xyz", 0, "xyz" + copy.substr(0, 397)},
      {"the end cuts a padded block", 100, "", 300, "", 0, copy.substr(0, 100) + std::string(200, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_.path());
    fs::create_directories(install_);
    if (c.installedSize > 0) folder_.Write(install_ / "f", copy.substr(0, c.installedSize));
    if (!c.staged.empty()) folder_.Write(patch_ / "f", c.staged);
    report_.Clear();
    Begin();
    // A file completed by the block ends the package and passes verification.
    const bool completes = c.expected.size() == c.fileSize;
    ListFiles({{"f", c.expected}}, c.fileSize);
    Feed(Join({SizeReply(c.fileSize), DataBlock('R', c.reference, Raw(c.literal))}));
    EXPECT_EQ(report_.events, completes ? std::vector<std::string>{"complete"} : std::vector<std::string>{});
    EXPECT_EQ(Staged("f"), c.expected);
  }
}

TEST_F(PackageTransferTest, AReferenceWithoutAnInstalledCopyIsACommunicationError) {
  Begin();
  ListFiles({{"f", "?"}}, 1000);
  Feed(Join({SizeReply(1000), DataBlock('R', 0, Raw("ab"))}));
  EXPECT_EQ(report_.events, std::vector<std::string>{kCommunicationError});
  EXPECT_EQ(link_.advances, 1);
  EXPECT_EQ(Staged("f"), "ab");  // kept for the retry to resume
}

TEST_F(PackageTransferTest, AShortWriteIsReportedAndNothingMoreIsWritten) {
  struct Case {
    const char* what;
    Bytes block;
  };
  folder_.Write(install_ / "f", Pattern(512));
  const Case cases[] = {
      {"literal bytes", DataBlock('R', -1, Raw(Pattern(200)))},
      {"an installed block", DataBlock('R', 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(patch_);
    report_.Clear();
    Begin();
    ListFiles({{"f", "?"}}, 1000);
    // Files of this process cannot grow past 100 bytes while the block is
    // written; the write falls short.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    Feed(Join({SizeReply(1000), c.block, DataBlock('R', -1, Raw("more"))}));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    ::signal(SIGXFSZ, previousSignal);
    EXPECT_EQ(report_.events, std::vector<std::string>{"retry: Unable to save package."});
    EXPECT_EQ(fs::file_size(patch_ / "f"), 100u);
  }
}

TEST_F(PackageTransferTest, SplitPiecesAreDecodedAsOne) {
  // Five bytes that decode to "AAAAA" with a fresh decoder, and three that
  // decode to "A".
  const Bytes five = {0x6E, 0x00, 0x00, 0x7F, 0xA0};
  const Bytes one = {0x6E, 0xFE, 0x80};
  struct Case {
    const char* what;
    std::vector<Bytes> blocks;
    std::string expected;
  };
  const Case cases[] = {
      {"whole", {DataBlock('C', -1, five)}, "AAAAA"},
      {"split", {DataBlock('S', -1, {0x6E, 0x00}), DataBlock('C', -1, {0x00, 0x7F, 0xA0})}, "AAAAA"},
      {"a second first half replaces the first",
       {DataBlock('S', -1, {0xFF, 0xFF, 0xFF}), DataBlock('S', -1, {0x6E}), DataBlock('C', -1, {0xFE, 0x80})},
       "A"},
      {"raw after compressed", {DataBlock('C', -1, one), DataBlock('x', -1, Raw("BC"))}, "ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(patch_);
    report_.Clear();
    Begin();
    const auto size = static_cast<std::uint32_t>(c.expected.size());
    ListFiles({{"f", c.expected}}, size);
    Bytes blocks = SizeReply(size);
    for (const Bytes& block : c.blocks) blocks = Join({blocks, block});
    Feed(blocks);
    EXPECT_EQ(Staged("f"), c.expected);
    EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
  }

  Begin();
  ListFiles({{"f", "?"}}, 100);
  Feed(Join({SizeReply(10), DataBlock('C', -1, {0x6E, 0xFE})}));  // ends inside its block
  EXPECT_EQ(report_.events, std::vector<std::string>{"retry: Unable to save package."});
}

// A file's digest is taken while it is written: the resumed prefix as it
// lies on the disk, then every byte appended, across many buffers' worth of
// raw, reused and compressed blocks.
TEST_F(PackageTransferTest, AResumedFileIsVerifiedWithThePrefixOnTheDisk) {
  const std::string installed = Pattern(2048, 5);
  std::string content = Pattern(1000 + 248 * 2800, 3);
  content += installed.substr(512, 512) + "AAAAA";
  std::string damaged = content.substr(0, 1000);
  damaged[10] ^= 1;
  struct Case {
    const char* what;
    std::string prefix;  // in the patch folder from an earlier try
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"the prefix as sent", content.substr(0, 1000), {"complete"}},
      {"a prefix that differs from the file", damaged, {"retry: Error downloading files."}},
  };
  folder_.Write(install_ / "f", installed);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(patch_);
    report_.Clear();
    folder_.Write(patch_ / "f", c.prefix);
    Begin();
    ListFiles({{"f", content}}, static_cast<std::uint32_t>(content.size()));
    Bytes blocks = SizeReply(static_cast<std::uint32_t>(content.size()));
    for (std::size_t at = 1000; at < 1000 + 248 * 2800; at += 248) {
      const Bytes block = DataBlock('R', -1, Raw(content.substr(at, 248)));
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
    Feed(Join({blocks, DataBlock('R', 1), DataBlock('C', -1, {0x6E, 0x00, 0x00, 0x7F, 0xA0})}));
    EXPECT_EQ(report_.events, c.events);
    EXPECT_EQ(report_.progress, static_cast<std::int64_t>(content.size() - 1000));
    EXPECT_EQ(report_.progressCalls, 1);  // the whole read at once, not per block
    if (c.events.front() == "complete") {
      EXPECT_EQ(Staged("f"), content);
    } else {
      EXPECT_FALSE(fs::exists(patch_ / "f"));
    }
  }
}

TEST_F(PackageTransferTest, LegalFormsOurServerNeverSendsAreTaken) {
  // A package server written apart from ours may make other choices the
  // protocol allows: longer package replies, bytes after a file name's zero,
  // any third byte in the list end or length byte in the size reply, any
  // non-compressed kind as raw, full 248-byte payloads, other negative
  // references, a reference on a first half (not read), two coded blocks in
  // one piece.
  const std::string full = Pattern(248);
  const std::string file = "AAAAA" + std::string("A") + full + "xyz";
  const auto size = static_cast<std::uint32_t>(file.size());
  Bytes reply = Join({PackageReply(9, 1, size), {0xEE, 0xEE}});
  reply[0] = 10;
  Bytes entry = Join({FileEntry("f", DigestOf(file)), {'p', 'a', 'd'}});
  entry[0] = static_cast<std::uint8_t>(entry.size());
  Bytes sizeReply = SizeReply(size);
  sizeReply[0] = 0xFF;
  const Bytes blocks = Join({
      sizeReply,
      DataBlock('S', 0, {0x6E, 0x00, 0x00}),  // the installed copy is never read for a first half
      DataBlock('C', -1, {0x7F, 0xA0, 0x6E, 0xFE, 0x80}),
      DataBlock(0x00, INT32_MIN, Raw(full)),
      DataBlock('B', -2),
      DataBlock(static_cast<char>(0xFF), -1, Raw("xyz")),
  });
  const Bytes all = Join({reply, entry, {3, 'F', 0x7A}, blocks});
  // Whole, and in two reads cut at every byte.
  for (std::size_t cut = 0; cut <= all.size(); cut += (cut < 40 ? 1 : 37)) {
    SCOPED_TRACE(cut);
    fs::remove_all(patch_);
    report_.Clear();
    pending_.clear();
    Begin();
    Connect();
    Feed(Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(cut)));
    Feed(Bytes(all.begin() + static_cast<std::ptrdiff_t>(cut), all.end()));
    EXPECT_EQ(Staged("f"), file);
    EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
  }
}

TEST_F(PackageTransferTest, AMessageInPiecesIsTakenWhenWhole) {
  Begin();
  const std::string content = Pattern(40);
  const Bytes all = Join({PackageReply(1, 1, 40), FileEntry("f", DigestOf(content)), ListEnd(), SizeReply(40),
                          DataBlock('R', -1, Raw(content))});
  transfer_->Restart();
  transfer_->OnConnected();
  for (std::uint8_t byte : all) Feed({byte});
  EXPECT_TRUE(pending_.empty());
  EXPECT_EQ(Staged("f"), content);
  EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
}

TEST_F(PackageTransferTest, TheReceivedCountReachingTheTotalEndsThePackage) {
  // The total says 10 bytes although the file is 20; the package ends after
  // the first 10, and the empty files listed after it are created.
  const std::string content = Pattern(10);
  Begin(2);
  ListFiles({{"f", content}, {"empty", ""}, {"sub/empty2", ""}}, 10);
  Feed(Join({SizeReply(20), DataBlock('R', -1, Raw(content))}));
  EXPECT_EQ(link_.reconnects, 1);  // on to the next package
  EXPECT_TRUE(report_.events.empty()) << report_.events.front();
  EXPECT_EQ(Staged("empty"), "");
  EXPECT_EQ(Staged("sub/empty2"), "");
  EXPECT_EQ(transfer_->currentPackage(), 1u);
}

TEST_F(PackageTransferTest, AFileCompleteInThePatchFolderIsFinishedByOneBlock) {
  const std::string content = Pattern(700);
  folder_.Write(patch_ / "f", content);
  Begin();
  ListFiles({{"f", content}, {"g", "g"}}, 701);
  EXPECT_EQ(transfer_->received(), 700);
  Feed(Join({SizeReply(700), DataBlock('R', -1)}));
  ASSERT_EQ(link_.sent.size(), 3u);  // the next file's request
  Feed(Join({SizeReply(1), DataBlock('R', -1, Raw("g"))}));
  EXPECT_EQ(Staged("f"), content);
  EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
}

TEST_F(PackageTransferTest, AnEmptyPackageIsDoneAndTheLastPackageIsVerified) {
  Begin(2);
  ListFiles({}, 0);
  EXPECT_EQ(link_.reconnects, 1);
  EXPECT_TRUE(report_.events.empty());

  // The last package: a file whose bytes do not match its digest.
  ListFiles({{"good", "good"}, {"bad", "expected"}}, 8);
  Feed(Join({SizeReply(4), DataBlock('R', -1, Raw("good"))}));
  Feed(Join({SizeReply(4), DataBlock('R', -1, Raw("oops"))}));
  EXPECT_EQ(report_.events, std::vector<std::string>{"retry: Error downloading files."});
  EXPECT_EQ(Staged("good"), "good");
  EXPECT_FALSE(fs::exists(patch_ / "bad"));
  EXPECT_EQ(transfer_->ListedFileCount(1), 1u);
}

TEST_F(PackageTransferTest, VerificationTakesAGoodInstalledCopyIntoThePatchFolder) {
  folder_.Write(install_ / "same", "same");
  Begin();
  ListFiles({{"f", "f"}, {"same", "same"}}, 1);  // the total ends the package after "f"
  Feed(Join({SizeReply(1), DataBlock('R', -1, Raw("f"))}));
  EXPECT_EQ(report_.events, std::vector<std::string>{"complete"});
  EXPECT_EQ(Staged("same"), "same");
}

// A good installed copy that cannot be copied whole into the staging folder
// is not verified: the short copy would be merged over the intact file.
TEST_F(PackageTransferTest, AnInstalledCopyThatFallsShortIsNotVerified) {
  const std::string same = Pattern(4000);
  folder_.Write(install_ / "same", same);
  Begin();
  ListFiles({{"f", "f"}, {"same", same}}, 1);  // the total ends the package after "f"
  // Files of this process cannot grow past 100 bytes while the package is
  // verified; the copy of "same" falls short.
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousSignal = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = previous;
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  Feed(Join({SizeReply(1), DataBlock('R', -1, Raw("f"))}));
  ::setrlimit(RLIMIT_FSIZE, &previous);
  ::signal(SIGXFSZ, previousSignal);

  EXPECT_EQ(report_.events, std::vector<std::string>{"retry: Error downloading files."});
  EXPECT_FALSE(fs::exists(patch_ / "same"));
  EXPECT_EQ(TestFolder::Read(install_ / "same"), same);
  EXPECT_EQ(transfer_->ListedFileCount(0), 1u);
}

// A link planted as the staging folder, or where a staged file goes: the
// download never writes through it, and the files outside stay as they were.
TEST_F(PackageTransferTest, NothingIsWrittenThroughALinkInTheInstallFolder) {
  for (const char* planted : {"_patch", "_patch/dir"}) {
    SCOPED_TRACE(planted);
    TestFolder outside;
    outside.Write("f", "outside bytes");
    outside.Write("dir/f", "outside bytes");
    fs::remove_all(patch_);
    fs::create_directories(install_ / "_patch");
    fs::remove(install_ / planted);
    fs::create_directory_symlink(outside.path(), install_ / planted);
    report_.Clear();
    Begin();
    ListFiles({{"f", "fresh"}, {"dir/f", "fresh"}}, 10);
    Feed(Join({SizeReply(5), DataBlock('R', -1, Raw("fresh"))}));
    Feed(Join({SizeReply(5), DataBlock('R', -1, Raw("fresh"))}));
    EXPECT_FALSE(report_.events.empty());
    EXPECT_NE(report_.events, std::vector<std::string>{"complete"});
    EXPECT_EQ(TestFolder::Read(outside.path() / "f"), "outside bytes");
    EXPECT_EQ(TestFolder::Read(outside.path() / "dir/f"), "outside bytes");
    fs::remove(install_ / planted);
  }
}

TEST_F(PackageTransferTest, ServerFaultsAreReportedOnceAndTheRestIgnored) {
  struct Case {
    const char* what;
    Bytes reply;         // after the package request
    std::string report;
  };
  const std::string longName(236, 'n');
  const Case cases[] = {
      {"package not found", {3, 'E', 2}, "fail: The package was not found."},
      {"unavailable", {3, 'E', 1}, "retry: The package server is currently unavailable."},
      {"unknown code", {3, 'E', 0xAB}, "retry: Unrecognized server error (ab)"},
      {"four-byte error reply", {4, 'E', 2, 0}, "retry: Unrecognized server error."},
      {"error reply glued to more", {3, 'E', 2, 9}, "retry: Unrecognized server error."},
      {"protocol level 0", PackageReply(0, 1, 5), "retry: Incorrect Server Protocol."},
      {"unexpected type", {3, 'Q', 0}, kCommunicationError},
      {"a length below any message", {1, 'C'}, kCommunicationError},
      {"a file entry too short", Join({PackageReply(1, 1, 5), Bytes{18, 'F', 1}}), kCommunicationError},
      {"more entries than announced",
       Join({PackageReply(1, 1, 5), FileEntry("a", {}), FileEntry("b", {})}), kCommunicationError},
      {"a data block shorter than 7", Join({PackageReply(1, 1, 5), FileEntry("a", {}), ListEnd(), SizeReply(5),
                                            Bytes{5, 'B', 'R', 0, 0}}), kCommunicationError},
      {"literals past the file size", Join({PackageReply(1, 1, 50), FileEntry("a", {}), ListEnd(), SizeReply(2),
                                            DataBlock('R', -1, Raw("abc"))}), kCommunicationError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(patch_);
    report_.Clear();
    link_.advances = 0;
    Begin();
    Connect();
    Feed(c.reply);
    ASSERT_EQ(report_.events, std::vector<std::string>{c.report});
    EXPECT_EQ(link_.advances, c.report.starts_with("retry") ? 1 : 0);
    // Later data and failures of the connection report nothing more.
    Feed(Join({PackageReply(1, 1, 5), FileEntry("a", {}), ListEnd()}));
    transfer_->OnSocketError();
    transfer_->OnStalled();
    EXPECT_EQ(report_.events.size(), 1u);
    EXPECT_FALSE(fs::exists(patch_ / "a") && fs::file_size(patch_ / "a") > 2);
  }
}

TEST_F(PackageTransferTest, HostileNamesAreRefusedBeforeAnythingIsOpened) {
  fs::create_directories(folder_.path() / "outside");
  fs::create_directory_symlink(folder_.path() / "outside", install_ / "link");
  folder_.Write(folder_.path() / "outside" / "secret", Pattern(600));
  for (const char* name : {"../escape", "/abs", "C:\\x", "a\\..\\..\\escape", ""}) {
    SCOPED_TRACE(name);
    report_.Clear();
    Begin();
    Connect();
    Feed(Join({PackageReply(1, 1, 5), FileEntry(name, {}), ListEnd()}));
    EXPECT_EQ(report_.events, std::vector<std::string>{kCommunicationError});
    EXPECT_EQ(link_.sent.size(), 1u);  // no file request
  }

  // A link inside the install folder is not read for checksums, and a link
  // inside the patch folder is not written through.
  report_.Clear();
  fs::create_directories(patch_);
  fs::create_directory_symlink(folder_.path() / "outside", patch_ / "link");
  Begin();
  ListFiles({{"link/secret", "x"}}, 5);
  ASSERT_EQ(link_.sent.size(), 2u);
  Bytes request = *BuildFileRequest(0, 0, "link/secret");
  const Bytes end = BuildChecksumEnd();
  request.insert(request.end(), end.begin(), end.end());
  EXPECT_EQ(link_.sent[1], request);
  Feed(Join({SizeReply(5), DataBlock('R', -1, Raw("12345"))}));
  // The text names the file and the system's reason on a second line.
  ASSERT_EQ(report_.events.size(), 1u);
  EXPECT_TRUE(report_.events[0].starts_with("fail: Unable to create file.\r\n" + (patch_ / "link/secret").string() + ": "))
      << report_.events[0];
  EXPECT_GT(report_.events[0].size(), ("fail: Unable to create file.\r\n" + (patch_ / "link/secret").string() + ": ").size());
  EXPECT_EQ(TestFolder::Read(folder_.path() / "outside" / "secret"), Pattern(600));
}

TEST_F(PackageTransferTest, AStalePartialLongerThanTheFileIsDropped) {
  folder_.Write(patch_ / "f", Pattern(900));
  Begin();
  ListFiles({{"f", Pattern(500)}}, 500);
  EXPECT_EQ(transfer_->received(), 900);
  Feed(SizeReply(500));
  EXPECT_EQ(report_.events, std::vector<std::string>{kCommunicationError});
  EXPECT_FALSE(fs::exists(patch_ / "f"));
  EXPECT_EQ(transfer_->received(), 0);

  // The retry fetches it whole.
  ListFiles({{"f", Pattern(500)}}, 500);
  Bytes blocks = SizeReply(500);
  for (std::size_t at = 0; at < 500; at += 100) blocks = Join({blocks, DataBlock('R', -1, Raw(Pattern(500).substr(at, 100)))});
  Feed(blocks);
  EXPECT_EQ(report_.events.back(), "complete");
  EXPECT_EQ(Staged("f"), Pattern(500));
}

TEST_F(PackageTransferTest, CountsPast2GiBKeepTheirValue) {
  // A sparse partial file of 2.5 GiB from an earlier try of a 3 GiB file.
  const std::uint32_t size = 0xC0000000u, partial = 0xA0000000u;
  fs::create_directories(patch_);
  { std::ofstream(patch_ / "big"); }
  fs::resize_file(patch_ / "big", partial);
  Begin();
  ListFiles({{"big", "?"}, {"next", "?"}}, size + 10u);
  ASSERT_EQ(link_.sent.size(), 2u);
  EXPECT_EQ(Load32(link_.sent[1].data() + 2), partial);
  EXPECT_EQ(transfer_->received(), partial);
  Feed(Join({SizeReply(size), DataBlock('R', -1, Raw("abc"))}));
  EXPECT_TRUE(report_.events.empty()) << report_.events.front();
  EXPECT_EQ(transfer_->received(), std::int64_t{partial} + 3);
  EXPECT_EQ(fs::file_size(patch_ / "big"), std::uintmax_t{partial} + 3);
  EXPECT_EQ(link_.sent.size(), 2u);  // the file is not complete yet
}

TEST_F(PackageTransferTest, ConnectionEventsGiveTheirTexts) {
  Begin();
  EXPECT_FALSE(transfer_->AwaitingServer());
  transfer_->OnStalled();  // not connected: nothing is awaited
  EXPECT_TRUE(report_.events.empty());

  Connect();
  EXPECT_TRUE(transfer_->AwaitingServer());
  transfer_->OnStalled();
  transfer_->OnSocketError();  // already reported
  Connect();
  transfer_->OnSocketError();
  transfer_->Restart();
  transfer_->OnConnectFailed(kTextUnableToConnect);
  transfer_->Restart();
  transfer_->OnConnectTimeout();
  transfer_->OnConnectFailed(kTextUnableToConnect);  // the time-out leaves the error state none
  transfer_->Restart();
  link_.sendWorks = false;
  transfer_->OnConnected();
  EXPECT_EQ(report_.events,
            (std::vector<std::string>{kCommunicationError, kCommunicationError,
                                      "retry: Unable to establish connection.",
                                      "retry: Timed out waiting to connect to server.",
                                      "retry: Unable to establish connection.", kCommunicationError}));
  EXPECT_EQ(link_.advances, 6);
}

TEST(ServerFileNameTest, RefusesNamesThatLeaveTheInstallFolder) {
  for (const char* name : {"a.txt", "dir/b.bin", "dir\\sub\\c", "..a", "a..", "x/.../y"}) {
    EXPECT_TRUE(IsSafeServerFileName(name)) << name;
  }
  const std::string withNul("a\0b", 3);
  for (std::string_view name : {std::string_view(""), std::string_view("/etc/passwd"), std::string_view("\\x"),
                                std::string_view("C:x"), std::string_view("c:\\x"), std::string_view(".."),
                                std::string_view("a/../../b"), std::string_view("a\\..\\b"),
                                std::string_view("a/.."), std::string_view(withNul)}) {
    EXPECT_FALSE(IsSafeServerFileName(name)) << name;
  }
  EXPECT_EQ(NativeFileName("a\\b/c"), fs::path("a/b/c"));
}

}  // namespace
}  // namespace install
