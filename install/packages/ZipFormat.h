#pragma once

// The on-disk records of the zip format that the archive reader understands:
// their signatures, fixed sizes and field offsets, read with the installer's
// little-endian loads. Only what the reader uses is named here.

#include <cstddef>
#include <cstdint>

#include "install/packages/LittleEndian.h"

namespace install::zip {

using install::Load16;
using install::Load32;

// Record signatures, as little-endian 32-bit numbers.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;    // "PK\3\4"
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;  // "PK\1\2"
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;      // "PK\5\6"
inline constexpr std::uint32_t kDescriptorSignature = 0x08074B50;     // "PK\7\10"

// Fixed parts of the records, in bytes.
inline constexpr std::size_t kLocalHeaderSize = 30;
inline constexpr std::size_t kCentralHeaderSize = 46;
inline constexpr std::size_t kEndRecordSize = 22;
inline constexpr std::size_t kDescriptorSize = 16;  // with its signature

// Compression methods the reader can unpack.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// General purpose flag bits.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // sizes after the data

}  // namespace install::zip
