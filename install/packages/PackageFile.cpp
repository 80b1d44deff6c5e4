#include "install/packages/PackageFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "install/packages/LittleEndian.h"

namespace install {
namespace {

constexpr std::uint32_t kMaxTextLength = 255;

void Append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  Store32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

void AppendText(std::vector<std::uint8_t>& out, const std::string& text,
                std::size_t length) {
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
}

// Reads a package record through a small buffer, so that the many short
// fields of a record cost few system calls. Whatever the outcome, the
// destructor puts the file position right after the bytes consumed.
class RecordSource {
 public:
  explicit RecordSource(FileHandle& file) : file_(file) {}
  RecordSource(const RecordSource&) = delete;
  RecordSource& operator=(const RecordSource&) = delete;
  ~RecordSource() {
    if (buffered_ > taken_) {
      file_.Seek(-static_cast<std::int64_t>(buffered_ - taken_), SeekOrigin::Current);
    }
  }

  // Copies exactly count bytes to out; false when the file ends first.
  bool Read(void* out, std::size_t count) {
    auto* dest = static_cast<std::uint8_t*>(out);
    while (count > 0) {
      if (taken_ == buffered_ && !Refill()) return false;
      const std::size_t n = std::min(count, buffered_ - taken_);
      std::memcpy(dest, buffer_.data() + taken_, n);
      taken_ += n;
      dest += n;
      count -= n;
    }
    return true;
  }

  // Reads a record part of count bytes: the first out.size() bytes land in
  // out (the rest of out is zeroed when the part is shorter), the bytes
  // beyond them are skipped. False when the file ends first.
  bool ReadFixed(std::span<std::uint8_t> out, std::uint32_t count) {
    std::fill(out.begin(), out.end(), 0);
    const std::size_t kept = std::min<std::size_t>(out.size(), count);
    return Read(out.data(), kept) && Skip(count - kept);
  }

  bool ReadText(std::string& text, std::size_t length) {
    text.resize(length);
    return Read(text.data(), length);
  }

 private:
  bool Refill() {
    const std::int64_t got = file_.Read(buffer_.data(), buffer_.size());
    if (got <= 0) return false;
    buffered_ = static_cast<std::size_t>(got);
    taken_ = 0;
    return true;
  }

  // Skips count bytes, failing when fewer are left in the file.
  bool Skip(std::uint64_t count) {
    const std::size_t in_buffer = buffered_ - taken_;
    if (count <= in_buffer) {
      taken_ += static_cast<std::size_t>(count);
      return true;
    }
    count -= in_buffer;
    taken_ = buffered_ = 0;
    const std::int64_t position = file_.Seek(0, SeekOrigin::Current);
    const std::int64_t size = file_.Size();
    if (position < 0 || size < 0 || count > static_cast<std::uint64_t>(size - position)) {
      return false;
    }
    return file_.Seek(static_cast<std::int64_t>(count), SeekOrigin::Current) >= 0;
  }

  FileHandle& file_;
  std::array<std::uint8_t, 4096> buffer_;  // bytes read ahead of the record
  std::size_t buffered_ = 0;               // valid bytes in buffer_
  std::size_t taken_ = 0;                  // bytes of buffer_ consumed
};

}  // namespace

std::optional<PackageFileHeader> ReadPackageFileHeader(FileHandle& file) {
  std::array<std::uint8_t, kPackageFileHeaderSize> bytes;
  if (file.Read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) {
    return std::nullopt;
  }
  PackageFileHeader header;
  header.magic = Load32(&bytes[0]);
  header.version = Load32(&bytes[4]);
  header.header_size = Load32(&bytes[8]);
  header.package_record_size = Load32(&bytes[12]);
  header.item_record_size = Load32(&bytes[16]);
  header.package_count = Load32(&bytes[20]);
  header.reserved1 = Load32(&bytes[24]);
  header.reserved2 = Load32(&bytes[28]);
  if (header.magic != kPackageFileMagic || header.version < kPackageFileMinimumVersion) {
    return std::nullopt;
  }
  // The header size places the first record, before or after byte 32.
  if (file.Seek(header.header_size, SeekOrigin::Start) < 0) return std::nullopt;
  return header;
}

bool ReadPackageRecord(FileHandle& file, const PackageFileHeader& header,
                       Package& package) {
  RecordSource source(file);

  std::array<std::uint8_t, kPackageRecordSize> record;
  if (!source.ReadFixed(record, header.package_record_size)) return false;
  const std::size_t name_length = record[0];
  const std::size_t text_length = record[1];
  const std::uint16_t item_count = Load16(&record[2]);

  std::string name;
  std::string text;
  if (!source.ReadText(name, name_length) || !source.ReadText(text, text_length)) {
    return false;
  }

  Package::Items items;
  // The count comes from the file: reserve for a plausible number only, so a
  // short file claiming 65535 items costs no large allocation.
  items.reserve(std::min<std::size_t>(item_count, 256));
  std::string item_name;
  for (std::uint16_t i = 0; i < item_count; ++i) {
    std::array<std::uint8_t, kPackageItemRecordSize> item_record;
    if (!source.ReadFixed(item_record, header.item_record_size)) return false;
    std::string item_text;
    if (!source.ReadText(item_name, item_record[0]) ||
        !source.ReadText(item_text, item_record[1])) {
      return false;
    }
    items.push_back(std::make_unique<PackageItem>(item_name, std::move(item_text),
                                                  Load32(&item_record[4])));
  }

  // The whole record is in: only now does the package change.
  package.SetSize(Load32(&record[4]));
  package.SetNumber1(Load32(&record[8]));
  package.SetNumber2(Load32(&record[12]));
  const std::uint32_t flags = Load32(&record[16]);
  const auto has = [flags](PackageFlag flag) {
    return (flags & static_cast<std::uint32_t>(flag)) != 0;
  };
  if (has(PackageFlag::Flag02)) package.SetFlag(PackageFlag::Flag02, true);
  if (has(PackageFlag::Flag10)) package.SetFlag(PackageFlag::Flag10, true);
  if (has(PackageFlag::Installed) || has(PackageFlag::Alternate)) {
    package.SetInstalled(has(PackageFlag::Installed), has(PackageFlag::Alternate));
  }
  if (has(PackageFlag::Flag04)) package.SetFlag(PackageFlag::Flag04, true);
  package.SetName(std::move(name));
  package.SetText(std::move(text));
  package.SetItems(std::move(items));
  return true;
}

bool WritePackageFileHeader(FileHandle& file, std::uint32_t package_count) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kPackageFileHeaderSize);
  Append32(bytes, kPackageFileMagic);
  Append32(bytes, kPackageFileVersion);
  Append32(bytes, kPackageFileHeaderSize);
  Append32(bytes, kPackageRecordSize);
  Append32(bytes, kPackageItemRecordSize);
  Append32(bytes, package_count);
  Append32(bytes, 0);
  Append32(bytes, 0);
  return file.Write(bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

bool WritePackageRecord(FileHandle& file, const Package& package) {
  const auto cut = [](const std::string& text) {
    return std::min<std::size_t>(text.size(), kMaxTextLength);
  };
  const auto present = std::count_if(package.items().begin(), package.items().end(),
                                     [](const auto& item) { return item != nullptr; });
  // The count field holds 16 bits; more items than that cannot be stored.
  if (present > 0xFFFF) return false;

  std::uint32_t flags = 0;
  for (PackageFlag flag : {PackageFlag::Flag02, PackageFlag::Flag10, PackageFlag::Installed,
                           PackageFlag::Flag04, PackageFlag::Alternate}) {
    if (package.HasFlag(flag)) flags |= static_cast<std::uint32_t>(flag);
  }

  // The record is assembled first and written in one piece.
  std::vector<std::uint8_t> bytes;
  bytes.push_back(static_cast<std::uint8_t>(cut(package.name())));
  bytes.push_back(static_cast<std::uint8_t>(cut(package.text())));
  bytes.resize(bytes.size() + 2);
  Store16(bytes.data() + bytes.size() - 2, static_cast<std::uint16_t>(present));
  Append32(bytes, package.Size());
  Append32(bytes, package.number1());
  Append32(bytes, package.number2());
  Append32(bytes, flags);
  AppendText(bytes, package.name(), cut(package.name()));
  AppendText(bytes, package.text(), cut(package.text()));
  for (const auto& item : package.items()) {
    if (!item) continue;
    bytes.push_back(static_cast<std::uint8_t>(cut(item->name())));
    bytes.push_back(static_cast<std::uint8_t>(cut(item->text())));
    bytes.push_back(0);
    bytes.push_back(0);
    Append32(bytes, item->value());
    AppendText(bytes, item->name(), cut(item->name()));
    AppendText(bytes, item->text(), cut(item->text()));
  }
  return file.Write(bytes.data(), bytes.size()) == static_cast<std::int64_t>(bytes.size());
}

}  // namespace install
