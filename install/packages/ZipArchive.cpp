#include "install/packages/ZipArchive.h"

#include <algorithm>
#include <array>

#include "install/packages/DeflatedEntryStream.h"
#include "install/packages/StoredEntryStream.h"

namespace install {
namespace {

// The end record is searched backwards in windows of this many bytes; each
// window overlaps the one after it by three bytes so that a signature split
// between two windows is still seen whole.
constexpr std::int64_t kSearchWindow = 4096;
constexpr std::int64_t kSearchOverlap = 3;
// The search gives up once its windows cover this much of the file's end:
// the end record plus the longest comment Windows tools wrote fits in it.
constexpr std::int64_t kSearchLimit = 65536;

constexpr std::array<unsigned char, 4> kEndRecordMagic = {'P', 'K', 5, 6};

// Reads exactly count bytes at the current position.
bool ReadExactly(FileHandle& file, void* buffer, std::size_t count) {
  return file.Read(buffer, count) == static_cast<std::int64_t>(count);
}

// Reads the file front to back through a buffer, from a given offset: the
// central directory is a run of small records, and a read for each record,
// another for its name and a seek past its extra fields would cost a system
// call for every few dozen bytes.
class SequentialReader {
 public:
  SequentialReader(FileHandle& file, std::int64_t offset) : file_(file), filePosition_(offset) {}
  SequentialReader(const SequentialReader&) = delete;
  SequentialReader& operator=(const SequentialReader&) = delete;

  // Copies exactly count bytes to out; false when the file ends first.
  bool Read(void* out, std::size_t count) {
    auto* to = static_cast<unsigned char*>(out);
    while (count > 0) {
      if (next_ == end_ && !Refill()) return false;
      const std::size_t n = std::min(count, end_ - next_);
      std::copy_n(buffer_.data() + next_, n, to);
      next_ += n;
      to += n;
      count -= n;
    }
    return true;
  }

  // Moves count bytes on, past the file's end too, as a seek would.
  void Skip(std::int64_t count) {
    const auto inBuffer = static_cast<std::int64_t>(end_ - next_);
    if (count <= inBuffer) {
      next_ += static_cast<std::size_t>(count);
      return;
    }
    filePosition_ += count - inBuffer;
    next_ = end_ = 0;
  }

  // The offset of the next byte Read gives.
  std::int64_t Position() const { return filePosition_ - static_cast<std::int64_t>(end_ - next_); }

 private:
  bool Refill() {
    const std::int64_t got = file_.ReadAt(filePosition_, buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    filePosition_ += got;
    next_ = 0;
    end_ = static_cast<std::size_t>(got);
    return true;
  }

  FileHandle& file_;
  std::int64_t filePosition_;                  // file offset of the byte after the buffer's
  std::array<unsigned char, 16384> buffer_;    // file bytes read ahead
  std::size_t next_ = 0;                       // next unread byte in buffer_
  std::size_t end_ = 0;                        // bytes of buffer_ holding file data
};

}  // namespace

bool ZipArchive::Open(const std::filesystem::path& path, const std::atomic<bool>* abandon) {
  Close();
  file_ = OpenFile(path, FileMode::Read);
  if (!file_) return false;
  size_ = file_->Seek(0, SeekOrigin::End);

  const std::int64_t end = size_ < 0 ? -1 : FindEndRecord();
  std::array<unsigned char, zip::kEndRecordSize> record{};
  if (end < 0 || file_->Seek(end, SeekOrigin::Start) != end ||
      !ReadExactly(*file_, record.data(), record.size())) {
    Close();
    return false;
  }

  comment_.resize(zip::Load16(&record[20]));
  if (!comment_.empty() && !ReadExactly(*file_, comment_.data(), comment_.size()))
    comment_.clear();

  // Archives split over several disks are not read: the disk holding the
  // end record must be the one where the central directory starts.
  const bool oneDisk = zip::Load16(&record[4]) == zip::Load16(&record[6]);
  if (!oneDisk || !ReadCentralDirectory(zip::Load32(&record[16]), end, abandon)) {
    Close();
    return false;
  }
  return true;
}

void ZipArchive::Close() {
  file_.reset();
  size_ = 0;
  entries_.clear();
  comment_.clear();
}

std::int64_t ZipArchive::FindEndRecord() {
  if (size_ < 4) return -1;
  std::array<unsigned char, kSearchWindow> window;
  // The last window is cut short so that no byte further back is looked at.
  const std::int64_t searchStart = std::max<std::int64_t>(0, size_ - kSearchLimit);
  std::int64_t windowEnd = size_;
  for (;;) {
    const std::int64_t windowStart = std::max(searchStart, windowEnd - kSearchWindow);
    const auto length = static_cast<std::size_t>(windowEnd - windowStart);
    if (file_->Seek(windowStart, SeekOrigin::Start) != windowStart ||
        !ReadExactly(*file_, window.data(), length))
      return -1;

    // The match closest to the end wins; it must leave room for the record.
    for (std::int64_t i = static_cast<std::int64_t>(length) - 4; i >= 0; --i) {
      const auto* at = window.data() + i;
      if (std::equal(kEndRecordMagic.begin(), kEndRecordMagic.end(), at) &&
          windowStart + i + static_cast<std::int64_t>(zip::kEndRecordSize) <= size_)
        return windowStart + i;
    }
    if (windowStart == searchStart) return -1;
    windowEnd = windowStart + kSearchOverlap;
  }
}

bool ZipArchive::ReadCentralDirectory(std::uint32_t offset, std::int64_t end,
                                      const std::atomic<bool>* abandon) {
  SequentialReader reader(*file_, offset);

  // The count of entries in the end record is not trusted: records are read
  // until the file position reaches the end record.
  std::array<unsigned char, zip::kCentralHeaderSize> record;
  while (reader.Position() < end) {
    if (abandon != nullptr && abandon->load(std::memory_order_relaxed)) return false;
    if (!reader.Read(record.data(), record.size()) ||
        zip::Load32(&record[0]) != zip::kCentralHeaderSignature)
      return false;

    ZipEntry entry;
    entry.flags = zip::Load16(&record[8]);
    entry.method = zip::Load16(&record[10]);
    entry.crc = zip::Load32(&record[16]);
    entry.compressedSize = zip::Load32(&record[20]);
    entry.uncompressedSize = zip::Load32(&record[24]);
    entry.localHeaderOffset = zip::Load32(&record[42]);
    if (entry.method != zip::kMethodStored && entry.method != zip::kMethodDeflated)
      return false;

    entry.name.resize(zip::Load16(&record[28]));
    if (!entry.name.empty() && !reader.Read(entry.name.data(), entry.name.size())) return false;
    reader.Skip(zip::Load16(&record[30]) + zip::Load16(&record[32]));
    entries_.push_back(std::move(entry));
  }
  return true;
}

std::unique_ptr<ZipEntryStream> ZipArchive::OpenEntryStream(const ZipEntry& entry) const {
  if (!file_ || entry.IsDirectory() || entry.IsEncrypted()) return nullptr;

  // Positioned reads only: several threads may open and read members of
  // one archive at once.
  const std::int64_t offset = entry.localHeaderOffset;
  std::array<unsigned char, zip::kLocalHeaderSize> header;
  if (file_->ReadAt(offset, header.data(), header.size()) != static_cast<std::int64_t>(header.size()) ||
      zip::Load32(&header[0]) != zip::kLocalHeaderSignature)
    return nullptr;

  // The local name and extra field may differ from the central ones; only
  // their lengths matter, to find where the data starts.
  const std::int64_t skip = zip::Load16(&header[26]) + zip::Load16(&header[28]);
  const std::int64_t dataStart = offset + static_cast<std::int64_t>(header.size()) + skip;

  switch (entry.method) {
    case zip::kMethodStored:
      return std::make_unique<StoredEntryStream>(*file_, entry, dataStart);
    case zip::kMethodDeflated:
      return std::make_unique<DeflatedEntryStream>(*file_, entry, dataStart);
    default:
      return nullptr;
  }
}

}  // namespace install
