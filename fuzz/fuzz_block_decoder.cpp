// Feeds BlockDecoder::DecodePiece arbitrary payloads, one after another with
// the same decoder, the way compressed data blocks of one file arrive. The
// input is a sequence of records: a 2-byte little-endian length (modulo 512,
// enough for a split piece) and that many payload bytes, cut short at the end
// of the input. After a failed piece the client drops the decoder and asks for
// the file again, so the sequence ends there.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "install/net/BlockDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  // One decoder for the whole run, reset for every input as the client
  // resets it for every file: a new 64 KiB history per input would cost
  // more than most inputs take to decode.
  static install::BlockDecoder decoder;
  decoder.Reset();
  std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer{};
  while (input.size() >= 2) {
    const std::size_t length = std::min<std::size_t>((input[0] | input[1] << 8) % 512, input.size() - 2);
    const auto payload = input.subspan(2, length);
    input = input.subspan(2 + length);
    if (!decoder.DecodePiece(payload, buffer)) break;
  }
  return 0;
}
