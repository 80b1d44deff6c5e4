#include "install/packages/ExtractArchive.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "install/packages/FileHandle.h"
#include "install/packages/RelativeName.h"
#include "install/packages/ZipArchive.h"
#include "install/packages/ZipEntryStream.h"

namespace install {
namespace {

namespace fs = std::filesystem;

// Member data is read or inflated in pieces of this size, straight into
// the write buffer; the abandon flag is looked at before each.
constexpr std::size_t kPieceSize = 32 * 1024;
// Unpacked bytes gather in a buffer of this size before each write, so the
// small pieces do not cost a system call each.
constexpr std::size_t kWriteBufferSize = 256 * 1024;
// Members are inflated on up to this many threads at once.
constexpr unsigned kMaxMemberThreads = 4;
// Members handed to the threads and not yet begun, at most; a failure
// leaves at most these unbegun (they are then never written).
constexpr std::size_t kMembersAhead = 4;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAbandoned(const std::atomic<bool>* abandon) {
  return abandon != nullptr && abandon->load(std::memory_order_relaxed);
}

// A file being unpacked, written through the shared write buffer.
class OutputFile {
 public:
  explicit OutputFile(std::vector<unsigned char>& buffer) : buffer_(buffer) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  // Creates relative below root, or empties it when it exists. A symbolic
  // link or a special file in its place is refused, never written through.
  bool Create(const InstallRoot& root, const fs::path& relative) {
    file_ = OpenFileBelow(root, relative, FileMode::CreateNoFollow);
    return file_ != nullptr;
  }

  // Room for count (at most the buffer's size) more bytes at the end of
  // the buffer, writing it out first when it has less; none once a write
  // has fallen short. Commit then keeps the bytes placed there.
  unsigned char* Room(std::size_t count) {
    if (used_ + count > buffer_.size() && !Flush()) return nullptr;
    return buffer_.data() + used_;
  }
  void Commit(std::size_t count) { used_ += count; }

  // Writes what is buffered and closes the file. Returns false when any
  // write fell short.
  bool Close() {
    if (!file_) return healthy_;
    Flush();
    file_.reset();
    return healthy_;
  }

 private:
  bool Flush() {
    const bool written = WriteAll(buffer_.data(), used_);
    used_ = 0;
    return written;
  }

  bool WriteAll(const unsigned char* bytes, std::size_t count) {
    if (healthy_ && count > 0) healthy_ = file_->Write(bytes, count) == static_cast<std::int64_t>(count);
    return healthy_;
  }

  std::vector<unsigned char>& buffer_;  // shared write buffer; not owned
  std::size_t used_ = 0;                // bytes waiting in buffer_
  std::unique_ptr<FileHandle> file_;    // the open file, or none
  bool healthy_ = true;                 // no write has fallen short
};

// Copies one member's data into relative below root. Returns false on any
// failure; the file keeps what was written before it.
bool ExtractFile(const ZipArchive& archive, const ZipEntry& entry, const InstallRoot& root, const fs::path& relative,
                 std::vector<unsigned char>& writeBuffer,
                 const std::atomic<bool>* abandon) {
  OutputFile file(writeBuffer);
  if (!file.Create(root, relative)) return false;
  const std::unique_ptr<ZipEntryStream> stream = archive.OpenEntryStream(entry);
  if (!stream) return false;

  for (;;) {
    if (IsAbandoned(abandon)) return false;
    unsigned char* const room = file.Room(kPieceSize);
    if (room == nullptr) return false;
    const std::int64_t delivered = stream->Read(room, kPieceSize);
    if (delivered == ZipEntryStream::kEnd) return file.Close();
    if (delivered < 0) return false;
    file.Commit(static_cast<std::size_t>(delivered));
  }
}

// Writes the file members of one archive on a few threads while the caller
// walks the central directory: the caller checks each member's name and
// makes its folders in archive order, then hands the member in here. Each
// thread has its own write buffer and stream; the archive is read with
// positioned reads. Once a member fails no further member is begun.
class MemberWriters {
 public:
  // threads 0 writes each member on the caller's thread as it is handed in.
  MemberWriters(const ZipArchive& archive, const InstallRoot& root, const std::atomic<bool>* abandon,
                unsigned threads)
      : archive_(archive), root_(root), abandon_(abandon) {
    try {
      for (unsigned i = 0; i < threads; ++i) threads_.emplace_back(&MemberWriters::Work, this);
    } catch (const std::system_error&) {
      // Fewer threads, or none: the members are still written.
    }
    if (threads_.empty()) inlineBuffer_.resize(kWriteBufferSize);
  }
  MemberWriters(const MemberWriters&) = delete;
  MemberWriters& operator=(const MemberWriters&) = delete;
  ~MemberWriters() { Finish(); }

  // Writes entry's data into relative below the root, now or on a thread.
  // False once a member has failed (this one is then not begun).
  bool Add(const ZipEntry& entry, fs::path relative) {
    if (threads_.empty()) {
      failed_ = failed_ || !ExtractFile(archive_, entry, root_, relative, inlineBuffer_, abandon_);
      return !failed_;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return failed_ || waiting_.size() < kMembersAhead; });
    if (failed_) return false;
    waiting_.push_back({&entry, std::move(relative)});
    changed_.notify_all();
    return true;
  }

  // Waits until every member handed in is written or given up. False when
  // any of them failed.
  bool Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
    return !failed_;
  }

  // Drains, then ends the threads. False when any member failed.
  bool Finish() {
    const bool written = Drain();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    return written;
  }

 private:
  struct Member {
    const ZipEntry* entry;  // in the archive's entries
    fs::path relative;      // where its data goes, below the root
  };

  // A thread's body: takes members in the order they were handed in.
  void Work() {
    std::vector<unsigned char> buffer(kWriteBufferSize);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      const Member member = std::move(waiting_.front());
      waiting_.pop_front();
      if (failed_ || IsAbandoned(abandon_)) {
        failed_ = true;
        changed_.notify_all();  // dropped unbegun; Drain may be waiting
        continue;
      }
      ++busy_;
      changed_.notify_all();  // room for the next member
      lock.unlock();
      const bool written = ExtractFile(archive_, *member.entry, root_, member.relative, buffer, abandon_);
      lock.lock();
      --busy_;
      failed_ = failed_ || !written;
      changed_.notify_all();
    }
  }

  const ZipArchive& archive_;               // the open archive; not owned
  const InstallRoot& root_;                 // where the members go; not owned
  const std::atomic<bool>* const abandon_;  // give up at the next read; may be null
  std::vector<unsigned char> inlineBuffer_; // the write buffer without threads

  std::mutex mutex_;                 // guards the members below
  std::condition_variable changed_;  // a member handed in, begun or done; closing
  std::deque<Member> waiting_;       // handed in, not begun
  std::size_t busy_ = 0;             // members being written
  bool failed_ = false;              // a member failed: begin no other
  bool closing_ = false;             // the threads may end

  std::vector<std::thread> threads_;  // joined by Finish
};

// Threads for the members of an archive: one per core, within bounds, and
// none for an archive with a single file member.
unsigned MemberThreadsFor(const ZipArchive& archive) {
  const auto files = std::count_if(archive.entries().begin(), archive.entries().end(),
                                   [](const ZipEntry& entry) { return !entry.IsDirectory(); });
  if (files < 2) return 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({cores, kMaxMemberThreads, static_cast<unsigned>(files)});
}

// True when path, or a folder above it, is the path of a file member still
// being written: a member with such a path must wait for it.
bool MeetsMemberInHand(const std::set<fs::path>& inHand, const fs::path& path) {
  for (fs::path at = path; !at.empty(); at = at.parent_path()) {
    if (inHand.contains(at)) return true;
    if (at == at.parent_path()) break;
  }
  return false;
}

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  return !name.empty() && name.front() != '-' && IsSafeRelativeName(name);
}

std::string ToNativeSeparators(std::string_view name) {
  std::string native(name);
  std::replace_if(native.begin(), native.end(), IsSeparator, fs::path::preferred_separator);
  return native;
}

bool CreateDirectoryPath(const fs::path& path) {
  std::error_code error;
  if (fs::is_directory(path, error)) return true;
  fs::create_directories(path, error);
  return !error && fs::is_directory(path, error);
}

bool CreateParentDirectories(const fs::path& path) {
  const fs::path parent = path.parent_path();
  if (parent.empty()) return false;
  return CreateDirectoryPath(parent);
}

bool ExtractArchive(const fs::path& archivePath, const InstallRoot& destination,
                    const std::atomic<bool>* abandon) {
  ZipArchive archive;
  if (!archive.Open(archivePath, abandon)) return false;

  // Names, links and folders are settled here in archive order; only the
  // members' data is written on the threads. The writers are finished
  // before the archive closes.
  MemberWriters writers(archive, destination, abandon, MemberThreadsFor(archive));
  std::set<fs::path> inHand;  // file members handed to the writers since they were last drained
  for (const ZipEntry& entry : archive.entries()) {
    if (IsAbandoned(abandon)) return false;
    if (!IsSafeEntryName(entry.name) || entry.IsEncrypted()) return false;
    const fs::path relative = ToNativeSeparators(entry.name);
    // A member written again, or a folder or file below a file member still
    // being written, comes after that member as in a single pass.
    const fs::path key = relative.lexically_normal();
    if (MeetsMemberInHand(inHand, key)) {
      if (!writers.Drain()) return false;
      inHand.clear();
    }
    // Every folder along the way is created or entered without following a
    // link: a link inside the install folder fails the archive.
    if (entry.IsDirectory()) {
      if (!destination.CreateFolders(relative)) return false;
      continue;
    }
    if (!destination.CreateFolders(relative.parent_path()) || !writers.Add(entry, relative)) return false;
    inHand.insert(key);
  }
  return writers.Finish();
}

}  // namespace install
