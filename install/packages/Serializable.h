#pragma once

// The root of objects that have a byte form of their own.

#include <cstddef>
#include <cstdint>
#include <span>

namespace install {

class Serializable {
 public:
  virtual ~Serializable() = default;

  // Writes the object's bytes to buffer and returns their number. With a
  // null buffer nothing is written and the number is still returned, so a
  // caller can size its buffer first.
  virtual std::size_t Serialize(std::uint8_t* buffer) const {
    (void)buffer;
    return 0;
  }

  // Reads the object from the front of bytes and returns the number of
  // bytes read, or 0 when bytes is too short for it (the object is then
  // left empty).
  virtual std::size_t Deserialize(std::span<const std::uint8_t> bytes) {
    (void)bytes;
    return 0;
  }
};

}  // namespace install
