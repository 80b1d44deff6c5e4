#include "install/packages/UnzipWorker.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "install/packages/TestDirectory.h"
#include "install/packages/ZipTestSupport.h"

namespace install {
namespace {

using namespace ziptest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Deadline for anything a test waits on; reached only when something hangs.
constexpr auto kPatience = 30s;

// The test plays the owner's thread: it records what it handles and counts
// the worker's wake calls.
class Owner {
 public:
  UnzipWorker::Handler Handler() {
    return [this](const UnzipNotification& notification) { seen.push_back(notification); };
  }
  UnzipWorker::Wake Wake() {
    return [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      woken_.notify_all();
    };
  }

  // Waits until the worker has called wake count times in all.
  bool WaitForWakes(int count) {
    std::unique_lock lock(mutex_);
    return woken_.wait_for(lock, kPatience, [&] { return wakes_ >= count; });
  }

  // Handles notifications as they come until count have been handled.
  bool HandleUntil(UnzipWorker& worker, std::size_t count) {
    while (seen.size() < count) {
      if (!WaitForWakes(static_cast<int>(seen.size()) + 1)) return false;
      worker.HandlePendingNotification();
    }
    return true;
  }

  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }

  std::vector<UnzipNotification> seen;  // handled notifications, in order

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  int wakes_ = 0;
};

// The notifications as "message:bytes" texts, to compare in one go.
std::vector<std::string> Describe(const std::vector<UnzipNotification>& seen) {
  std::vector<std::string> texts;
  for (const UnzipNotification& n : seen) {
    switch (n.message) {
      case UnzipMessage::MsgProgress: texts.push_back("progress:" + std::to_string(n.bytes)); break;
      case UnzipMessage::MsgFatal: texts.push_back("fatal:" + n.text); break;
      case UnzipMessage::MsgTotalSize: texts.push_back("total:" + std::to_string(n.bytes)); break;
      case UnzipMessage::MsgPhaseDone: texts.push_back("done"); break;
    }
  }
  return texts;
}

std::string Size(const fs::path& path) { return std::to_string(fs::file_size(path)); }

// A Turkish single-byte locale for the test's lifetime, built into a folder
// of its own so the test does not depend on the locales a machine has made.
// Under it the C library lowers 'I' to a dotless i.
class TurkishLocale {
 public:
  explicit TurkishLocale(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string command = "localedef -i tr_TR -f ISO-8859-9 '" +
                                (folder / kName).string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return;
    saved_ = std::setlocale(LC_ALL, nullptr);
    ::setenv("LOCPATH", folder.c_str(), 1);
    active_ = std::setlocale(LC_ALL, kName) != nullptr;
  }
  ~TurkishLocale() {
    if (saved_.empty()) return;
    std::setlocale(LC_ALL, saved_.c_str());
    ::unsetenv("LOCPATH");
  }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;

  bool active() const { return active_; }

 private:
  static constexpr char kName[] = "tr_TR.ISO-8859-9";
  std::string saved_;    // the locale before, restored at the end
  bool active_ = false;  // the Turkish locale is in force
};

// A disc: the installer in "cd/setup", the archives in "cd/<packages>".
class UnzipWorkerTest : public TestDirectory {
 protected:
  fs::path Installer() const { return dir_ / "cd/setup/install"; }
  fs::path Dest() const { return dir_ / "dest"; }

  // Makes archive name in the packages folder with Info-ZIP from files.
  void MakeArchive(const std::string& packages, const std::string& name,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path source = dir_ / ("src-" + name);
    std::string list;
    for (const auto& [file, data] : files) {
      WriteFile(source / file, data);
      list += " '" + file + "'";
    }
    fs::create_directories(dir_ / "cd" / packages);
    ASSERT_TRUE(RunIn(source, "zip -q '../cd/" + packages + "/" + name + "'" + list));
  }

  std::unique_ptr<UnzipWorker> Start(Owner& owner, std::chrono::milliseconds stopBound = 10s) {
    return std::make_unique<UnzipWorker>(*InstallRoot::FromPath(Dest()), owner.Handler(), owner.Wake(),
                                         UnzipWorkerOptions{Installer(), stopBound});
  }

  // Waits until path exists (the worker has begun writing it).
  static bool WaitForFile(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!fs::exists(path)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Three archives in a folder spelled as on an old disc; the listing also
  // holds a text file and a folder named like an archive, which are skipped.
  void MakeThreeArchives() {
    MakeArchive("PACKAGES", "a.zip", {{"lobby/lobby.dat", NoiseBytes(20000, 1)}});
    MakeArchive("PACKAGES", "B.ZIP", {{"cashier.dat", ProseBytes(40000)}, {"b2.txt", "b2"}});
    MakeArchive("PACKAGES", "c.Zip", {{"blackjack.dat", NoiseBytes(30000, 2)}});
    WriteFile(dir_ / "cd/PACKAGES/readme.txt", "not an archive");
    fs::create_directories(dir_ / "cd/PACKAGES/folder.zip");
  }
  fs::path Archive(const char* name) const { return dir_ / "cd/PACKAGES" / name; }
};

TEST_F(UnzipWorkerTest, AnEmptyOrMissingPackagesFolderIsDoneAtOnce) {
  for (const bool folderExists : {true, false}) {
    SCOPED_TRACE(folderExists);
    fs::remove_all(dir_ / "cd");
    if (folderExists) fs::create_directories(dir_ / "cd/packages");
    Owner owner;
    auto worker = Start(owner);
    ASSERT_TRUE(owner.HandleUntil(*worker, 2));
    worker.reset();
    EXPECT_EQ(Describe(owner.seen), (std::vector<std::string>{"total:0", "done"}));
  }
}

// Disc names fold as ASCII whatever the user's locale: "LOBBY.ZIP" is an
// archive under a Turkish locale too.
TEST_F(UnzipWorkerTest, ArchiveNamesMatchUnderATurkishLocale) {
  MakeArchive("PACKAGES", "LOBBY.ZIP", {{"lobby.dat", "lobby"}});
  TurkishLocale turkish(dir_ / "locales");
  if (!turkish.active()) GTEST_SKIP() << "localedef cannot build tr_TR here";
  ASSERT_NE(std::tolower('I'), 'i');  // the C library's fold is Turkish now

  Owner owner;
  auto worker = Start(owner);
  ASSERT_TRUE(owner.HandleUntil(*worker, 2));
  if (owner.seen.back().message == UnzipMessage::MsgProgress) {
    ASSERT_TRUE(owner.HandleUntil(*worker, 3));
  }
  worker.reset();
  const std::string size = Size(Archive("LOBBY.ZIP"));
  EXPECT_EQ(Describe(owner.seen), (std::vector<std::string>{"total:" + size, "progress:" + size, "done"}));
  EXPECT_EQ(ReadFile(Dest() / "lobby.dat"), "lobby");
}

TEST_F(UnzipWorkerTest, UnpacksEveryArchiveInNameOrderWithItsProgress) {
  MakeThreeArchives();
  const std::uint64_t total = fs::file_size(Archive("a.zip")) + fs::file_size(Archive("B.ZIP")) +
                              fs::file_size(Archive("c.Zip"));
  Owner owner;
  auto worker = Start(owner);
  ASSERT_TRUE(owner.HandleUntil(*worker, 5));
  worker.reset();

  EXPECT_EQ(Describe(owner.seen),
            (std::vector<std::string>{"total:" + std::to_string(total),
                                      "progress:" + Size(Archive("a.zip")),
                                      "progress:" + Size(Archive("B.ZIP")),
                                      "progress:" + Size(Archive("c.Zip")), "done"}));
  EXPECT_EQ(owner.wakes(), 5);
  EXPECT_EQ(ReadFile(Dest() / "lobby/lobby.dat"), NoiseBytes(20000, 1));
  EXPECT_EQ(ReadFile(Dest() / "cashier.dat"), ProseBytes(40000));
  EXPECT_EQ(ReadFile(Dest() / "blackjack.dat"), NoiseBytes(30000, 2));
}

TEST_F(UnzipWorkerTest, AFailingArchiveEndsTheWorkWithUnzipFailed) {
  MakeThreeArchives();
  WriteFile(Archive("B.ZIP"), "this is not a zip archive");
  Owner owner;
  auto worker = Start(owner);
  ASSERT_TRUE(owner.HandleUntil(*worker, 3));
  worker.reset();  // the thread ends by itself; nothing more arrives

  const auto seen = Describe(owner.seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "progress:" + Size(Archive("a.zip")));
  EXPECT_EQ(seen[2], "fatal:Unzip failed.");
  EXPECT_FALSE(fs::exists(Dest() / "blackjack.dat"));
}

// The archive in hand is finished; the next one is not begun.
TEST_F(UnzipWorkerTest, AStopDuringTheSecondArchiveFinishesItAndBeginsNoOther) {
  MakeThreeArchives();
  Owner owner;
  auto worker = Start(owner);
  ASSERT_TRUE(owner.HandleUntil(*worker, 2));  // the total, then the first archive
  ASSERT_TRUE(WaitForFile(Dest() / "cashier.dat"));
  worker->Stop();

  const auto seen = Describe(owner.seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], "progress:" + Size(Archive("a.zip")));
  EXPECT_EQ(seen[2], "progress:" + Size(Archive("B.ZIP")));
  EXPECT_EQ(ReadFile(Dest() / "cashier.dat"), ProseBytes(40000));
  EXPECT_EQ(ReadFile(Dest() / "b2.txt"), "b2");
  EXPECT_FALSE(fs::exists(Dest() / "blackjack.dat"));
}

// A worker blocked in a notification cannot see the stop: Stop handles the
// notification for it, then the worker stops before its next archive.
TEST_F(UnzipWorkerTest, AStopWhileANotificationWaitsHandlesIt) {
  MakeThreeArchives();
  Owner owner;
  auto worker = Start(owner);
  ASSERT_TRUE(owner.HandleUntil(*worker, 1));
  ASSERT_TRUE(owner.WaitForWakes(2));  // the first archive's progress waits
  worker->Stop();

  const auto seen = Describe(owner.seen);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], "progress:" + Size(Archive("a.zip")));
  EXPECT_FALSE(fs::exists(Dest() / "cashier.dat"));
}

// An archive still running when the stop has waited its bound is given up:
// Stop returns soon after the bound, without a notification for it, and
// nothing is written afterwards.
TEST_F(UnzipWorkerTest, AStopGivesUpALongArchiveAfterTheBound) {
  constexpr int kMegabytes = 64;
  ASSERT_TRUE(RunPython(dir_, R"(
import os, zipfile
os.makedirs('cd/packages')
with zipfile.ZipFile('cd/packages/big.zip', 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    with z.open('big.bin', 'w') as f:
        zeros = bytes(1 << 20)
        for _ in range()" + std::to_string(kMegabytes) + R"():
            f.write(zeros)
)"));
  constexpr auto kBound = 20ms;
  Owner owner;
  auto worker = Start(owner, kBound);
  ASSERT_TRUE(owner.HandleUntil(*worker, 1));
  const fs::path output = Dest() / "big.bin";
  ASSERT_TRUE(WaitForFile(output));

  const auto stopAsked = std::chrono::steady_clock::now();
  worker->Stop();
  const auto stopTook = std::chrono::steady_clock::now() - stopAsked;
  EXPECT_GE(stopTook, kBound);
  EXPECT_LT(stopTook, kBound + 5s);  // a piece takes milliseconds; this allows a busy machine

  const auto sizeAtStop = fs::file_size(output);
  EXPECT_LT(sizeAtStop, std::uintmax_t{kMegabytes} << 20);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(fs::file_size(output), sizeAtStop);
  EXPECT_EQ(Describe(owner.seen).size(), 1u);  // the total only
}

}  // namespace
}  // namespace install
