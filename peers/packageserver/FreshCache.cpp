/*
 * Encodes files into the data blocks of a fresh download and keeps them in one cache file per
 * package. MakeFreshEntry hashes a file and has MakeFreshBlocks encode it, WriteFreshCache
 * serialises the entries, and ReadFreshCache later maps that file and returns entries whose blocks
 * point into the mapping. Writer and reader must agree field by field on the layout given at
 * kMagic, so a change to one needs the same change in the other.
 */
#include "peers/packageserver/FreshCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <span>
#include <string_view>

#include "install/packages/LittleEndian.h"
#include "peers/packageserver/FileStream.h"

namespace packageserver {

namespace fs = std::filesystem;

namespace {

// "CBFRESH", a format version, then the entry count (32 bits); each entry:
// name length (16 bits), name, file size (32), file MD4, blocks length
// (32), blocks MD4, blocks.
constexpr std::string_view kMagic = "CBFRESH1";

// Low byte first, the order Get16 puts together again: 0x0123 goes out as 23 01.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  const std::size_t at = out.size();
  out.resize(at + 4);
  install::Store32(&out[at], value);
}

// A file mapped read-only, unmapped when the last view of it goes.
class Mapping {
 public:
  // The whole file at path mapped; none when it cannot be opened or is empty.
  static std::shared_ptr<const Mapping> Open(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* at = MAP_FAILED;
    // mmap refuses a length of zero, so an empty file leaves at as MAP_FAILED and gives no
    // mapping.
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
      at = mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    close(fd);  // the mapping keeps the file
    if (at == MAP_FAILED) return nullptr;
    return std::shared_ptr<const Mapping>(new Mapping(static_cast<const std::uint8_t*>(at), static_cast<std::size_t>(status.st_size)));
  }
  ~Mapping() { munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size()); }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  Mapping(const std::uint8_t* at, std::size_t size) : bytes_(at, size) {}
  std::span<const std::uint8_t> bytes_;
};

// Reads fields from a byte buffer; any read past the end marks it failed.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Take(std::size_t count, const std::uint8_t** at) {
    // position_ never passes the end, so the subtraction cannot wrap: with 10 bytes and position
    // 8, 2 are left and a Take of 4 fails. Failure is sticky, so later reads fail too, even ones
    // that would fit.
    if (failed_ || bytes_.size() - position_ < count) return !(failed_ = true);
    *at = bytes_.data() + position_;
    position_ += count;
    return true;
  }
  std::uint32_t Get32() {
    const std::uint8_t* at = nullptr;
    return Take(4, &at) ? install::Load32(at) : 0;
  }
  std::uint32_t Get16() {
    const std::uint8_t* at = nullptr;
    return Take(2, &at) ? static_cast<std::uint32_t>(at[0] | at[1] << 8) : 0;
  }
  bool failed() const { return failed_; }
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace

// Appends the suffix instead of replacing an extension, so "maps.v2" becomes "maps.v2.fresh".
fs::path FreshCachePath(const fs::path& root, const std::string& package) { return root / (package + ".fresh"); }

std::optional<std::vector<std::uint8_t>> MakeFreshBlocks(const fs::path& path, std::uint32_t size) {
  std::vector<std::uint8_t> blocks;
  const bool made = MakeFreshBlocks(path, size, [&blocks](std::span<const std::uint8_t> more) {
    blocks.insert(blocks.end(), more.begin(), more.end());
    return true;
  });
  if (!made) return std::nullopt;
  return blocks;
}

bool MakeFreshBlocks(const fs::path& path, std::uint32_t size,
                     const std::function<bool(std::span<const std::uint8_t>)>& sink) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat status {};
  if (fd < 0 || fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != size) {
    if (fd >= 0) close(fd);
    return false;
  }
  FileStream stream(fd, size, 0, nullptr, nullptr, kFreshEffort);
  // Small steps: clients may be reading the blocks while they are made.
  constexpr std::size_t kStep = 64 * 1024;
  std::vector<std::uint8_t> blocks;
  while (!stream.Done()) {
    // The buffer is reused for each step, so sink must copy what it wants to keep.
    blocks.clear();
    stream.Produce(blocks, kStep);
    // Failure is checked first, so the bytes of a failed step do not reach sink; those of earlier
    // steps already have.
    if (stream.Failed() || !sink(blocks)) return false;
  }
  return true;
}

std::optional<FreshEntry> MakeFreshEntry(const fs::path& path, const std::string& name) {
  std::error_code code;
  const std::uintmax_t size = fs::file_size(path, code);
  if (code || size > UINT32_MAX) return std::nullopt;
  FreshEntry entry;
  entry.name = name;
  entry.size = static_cast<std::uint32_t>(size);
  {
    std::ifstream file(path, std::ios::binary);
    install::Md4 md4;
    std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
    std::uint64_t read = 0;
    while (file) {
      file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      const auto got = static_cast<std::size_t>(file.gcount());
      // The last read usually comes up short and ends the loop, yet its bytes still count: 2.5 MiB
      // is hashed as 1, 1 and 0.5 MiB.
      md4.Update(std::span(buffer).first(got));
      read += got;
    }
    // Catches a read error, or a file that grew or shrank since its size was taken.
    if (read != size) return std::nullopt;
    entry.digest = md4.Finish();
  }
  auto blocks = MakeFreshBlocks(path, entry.size);
  if (!blocks) return std::nullopt;
  entry.blocks = peers::SharedBytes::Own(std::move(*blocks));
  return entry;
}

bool WriteFreshCache(const fs::path& path, const std::vector<FreshEntry>& entries, std::string* error) {
  std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
  Put32(out, static_cast<std::uint32_t>(entries.size()));
  // An entry takes 42 bytes plus name and blocks: a 5-byte name with 100 bytes of blocks makes
  // 147.
  for (const FreshEntry& entry : entries) {
    Put16(out, static_cast<std::uint32_t>(entry.name.size()));
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    Put32(out, entry.size);
    out.insert(out.end(), entry.digest.begin(), entry.digest.end());
    Put32(out, static_cast<std::uint32_t>(entry.blocks.size()));
    const install::Md4Digest blocksDigest = install::Md4Of(entry.blocks.bytes);
    out.insert(out.end(), blocksDigest.begin(), blocksDigest.end());
    out.insert(out.end(), entry.blocks.bytes.begin(), entry.blocks.bytes.end());
  }
  // The process id keeps two processes writing the same cache off each other's temporary.
  const fs::path temporary = path.string() + ".tmp-" + std::to_string(getpid());
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Buffered bytes may meet a full disk only here, so the state is tested after the flush.
    file.flush();
    if (!file) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      *error = path.string() + ": cannot be written";
      return false;
    }
  }
  std::error_code code;
  // The stream is closed by now; readers find either the old cache or the whole new one, and a
  // mapping of the old file stays valid.
  fs::rename(temporary, path, code);
  if (code) {
    fs::remove(temporary, code);
    *error = path.string() + ": " + code.message();
    return false;
  }
  return true;
}

std::vector<FreshEntry> ReadFreshCache(const fs::path& path) {
  const std::shared_ptr<const Mapping> mapping = Mapping::Open(path);
  if (!mapping) return {};
  Reader reader(mapping->bytes());
  const std::uint8_t* at = nullptr;
  if (!reader.Take(kMagic.size(), &at) || std::memcmp(at, kMagic.data(), kMagic.size()) != 0) return {};
  const std::uint32_t count = reader.Get32();
  std::vector<FreshEntry> entries;
  // count comes from the file, so nothing is reserved by it, and a failed read ends the loop
  // however large it is.
  for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
    FreshEntry entry;
    const std::uint32_t nameLength = reader.Get16();
    if (!reader.Take(nameLength, &at)) break;
    entry.name.assign(reinterpret_cast<const char*>(at), nameLength);
    entry.size = reader.Get32();
    if (!reader.Take(16, &at)) break;
    std::memcpy(entry.digest.data(), at, 16);
    const std::uint32_t length = reader.Get32();
    install::Md4Digest blocksDigest;
    if (!reader.Take(16, &at)) break;
    std::memcpy(blocksDigest.data(), at, 16);
    if (!reader.Take(length, &at)) break;
    // No copy: sharing mapping as owner keeps the pages alive after this function returns.
    entry.blocks = peers::SharedBytes{std::span(at, length), mapping};
    // Damaged blocks cost just their own entry, as the length still leads to the next one.
    if (install::Md4Of(entry.blocks.bytes) == blocksDigest) entries.push_back(std::move(entry));
  }
  // A file that ends early gives nothing at all: with count 3 and the third entry cut off, the two
  // good ones are dropped too.
  return reader.failed() ? std::vector<FreshEntry>{} : entries;
}

}  // namespace packageserver
