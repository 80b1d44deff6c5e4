#pragma once

// Little-endian loads and stores for every binary format the installer
// speaks: package files, checksum lists, MD4, zip records and the casino
// servers' protocol messages. Byte by byte, so alignment and the machine's
// own order never matter; compilers turn each into one load or store.

#include <cstdint>

namespace install {

// Reads a 16-bit number from bytes[0..1].
constexpr std::uint16_t Load16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

// Reads a 32-bit number from bytes[0..3].
constexpr std::uint32_t Load32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Writes value into bytes[0..1].
constexpr void Store16(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

// Writes value into bytes[0..3].
constexpr void Store32(unsigned char* bytes, std::uint32_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
  bytes[2] = static_cast<unsigned char>(value >> 16);
  bytes[3] = static_cast<unsigned char>(value >> 24);
}

}  // namespace install
