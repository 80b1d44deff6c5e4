#include "install/packages/DeflatedEntryStream.h"

#include <algorithm>
#include <limits>

namespace install {
namespace {

// Raw deflate (no zlib header) with a 32 KiB window.
constexpr int kRawDeflateWindowBits = -15;

}  // namespace

// inflate is handed one byte beyond the member's data: with some deflate
// streams it needs to look at a byte past the last one before it reports
// the end.
DeflatedEntryStream::DeflatedEntryStream(FileHandle& archive, const ZipEntry& entry,
                                         std::int64_t dataStart)
    : ZipEntryStream(archive, entry, dataStart, std::uint64_t{entry.compressedSize} + 1),
      hasDescriptor_((entry.flags & zip::kFlagDataDescriptor) != 0),
      expectedSize_(entry.uncompressedSize),
      dataEnd_(dataStart + entry.compressedSize) {
  zlibLive_ = inflateInit2(&zlib_, kRawDeflateWindowBits) == Z_OK;
  failed_ = !zlibLive_;
}

DeflatedEntryStream::~DeflatedEntryStream() {
  if (zlibLive_) inflateEnd(&zlib_);
}

std::int64_t DeflatedEntryStream::Read(void* buffer, std::size_t size) {
  if (failed_) return kError;
  if (ended_) return FinishStream();
  if (size == 0) return 0;

  if (zlib_.avail_in == 0) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kInputSize));
    const std::int64_t got = wanted == 0 ? 0 : ReadArchive(input_.data(), wanted);
    if (got <= 0) {
      failed_ = true;  // the data ran out before the deflate stream ended
      return kError;
    }
    zlib_.next_in = input_.data();
    zlib_.avail_in = static_cast<uInt>(got);
    remaining_ -= static_cast<std::uint64_t>(got);
  }

  // Room for one byte more than the member's size can still take, so that
  // output past the size shows at once instead of after the whole stream.
  const std::uint64_t allowed = std::uint64_t{expectedSize_} - delivered_ + 1;
  auto* out = static_cast<unsigned char*>(buffer);
  const auto room = static_cast<uInt>(
      std::min<std::uint64_t>({size, allowed, std::numeric_limits<uInt>::max()}));
  zlib_.next_out = out;
  zlib_.avail_out = room;
  const int result = inflate(&zlib_, Z_NO_FLUSH);
  if (result != Z_OK && result != Z_STREAM_END) {
    failed_ = true;
    return kError;
  }
  const std::size_t produced = room - zlib_.avail_out;
  delivered_ += produced;
  if (delivered_ > expectedSize_) {
    failed_ = true;  // the member inflates past its stated size
    return kError;
  }
  AddToCrc(out, produced);
  ended_ = result == Z_STREAM_END;
  return static_cast<std::int64_t>(produced);
}

std::int64_t DeflatedEntryStream::FinishStream() {
  ended_ = false;
  failed_ = true;
  zlibLive_ = false;
  if (inflateEnd(&zlib_) != Z_OK) return kError;

  if (hasDescriptor_) {
    // The descriptor lies right after the compressed data. It is found from
    // the data's start and size, not from where inflate stopped: zlib may
    // end a stream without taking the extra byte it was given.
    std::array<unsigned char, zip::kDescriptorSize> descriptor;
    if (archive_.ReadAt(dataEnd_, descriptor.data(), descriptor.size()) !=
            static_cast<std::int64_t>(descriptor.size()) ||
        zip::Load32(&descriptor[0]) != zip::kDescriptorSignature)
      return kError;
    // Bytes 8 and 12 repeat the sizes, which the central directory gave.
    expectedCrc_ = zip::Load32(&descriptor[4]);
  }
  return Finish();
}

}  // namespace install
