#include "install/packages/FileDigest.h"

#include <vector>

#include "install/packages/FileHandle.h"

namespace install {
namespace {

// One read per this many bytes; MD4 itself takes 64 at a time.
constexpr std::size_t kReadBytes = 64 * 1024;

}  // namespace

std::optional<Md4Digest> FileDigest(const std::filesystem::path& path) {
  auto file = OpenFile(path, FileMode::Read);
  if (!file) return std::nullopt;
  return FileDigest(*file);
}

std::optional<Md4Digest> FileDigest(FileHandle& file) {
  if (file.Seek(0, SeekOrigin::Start) != 0) return std::nullopt;
  std::vector<std::uint8_t> buffer(kReadBytes);
  Md4 md4;
  for (;;) {
    const std::int64_t got = file.Read(buffer.data(), buffer.size());
    if (got < 0) break;               // end of file
    if (got == 0) return std::nullopt;  // read error: no digest of half a file
    md4.Update({buffer.data(), static_cast<std::size_t>(got)});
  }
  return md4.Finish();
}

}  // namespace install
