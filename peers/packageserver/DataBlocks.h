#pragma once

// The data blocks that carry a file's bytes from the package server to the
// installer: compressed pieces where they are smaller on the wire, raw bytes
// where compression does not pay.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "peers/packageserver/BlockEncoder.h"

namespace packageserver {

// The kind byte of a data block. The installer takes every kind other than
// 'C' and 'S' as raw bytes.
enum class BlockKind : std::uint8_t {
  Compressed = 'C',  // a whole piece, or the second half of a split one
  SplitFirst = 'S',  // the first half of a piece split over two blocks
  Raw = 'R',         // the payload is the file's bytes as they are
};

struct DataBlock {
  BlockKind kind;
  std::vector<std::uint8_t> payload;  // at most kMaxDataPayload bytes
  std::int32_t reference = -1;        // block of the installed copy appended after the payload; -1 none
};

// Length byte, 'B', kind and the 4-byte block reference before each payload.
constexpr std::size_t kDataBlockHeader = 7;
constexpr std::size_t kMaxDataPayload = 255 - kDataBlockHeader;


// Appends the blocks that carry bytes, coded with encoder, whose state moves
// past every piece that goes compressed: a piece goes compressed when that
// takes fewer bytes on the wire (headers counted) than raw blocks of the same
// bytes, raw otherwise. Nothing is appended for no bytes.
void AppendBlocks(BlockEncoder& encoder, std::span<const std::uint8_t> bytes, std::vector<DataBlock>& blocks);

// Appends block as the installer reads it: length, 'B', kind, the block
// reference (little-endian), the payload.
void AppendWire(const DataBlock& block, std::vector<std::uint8_t>& wire);

// The blocks that make up file, in order, with one encoder for the whole
// file. Each piece goes compressed when that takes fewer bytes on the wire
// (headers counted) than raw blocks of the same bytes, raw otherwise.
// References to blocks of the installed copy are for the server to add. An
// empty file gives no blocks.
std::vector<DataBlock> CompressFile(std::span<const std::uint8_t> file,
                                    EncoderEffort effort = EncoderEffort::Default);

// Bytes on the wire of blocks, headers counted.
std::size_t WireSize(const std::vector<DataBlock>& blocks);

}  // namespace packageserver
