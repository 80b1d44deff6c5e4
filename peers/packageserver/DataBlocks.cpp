/*
 * Turns a file's bytes into data blocks and lays those blocks out as wire bytes. The encoder takes
 * one piece at a time from the front of what remains, and the piece goes in whichever form costs
 * less, so blocks stay in file order. Laying out is a separate step, which lets a caller set a
 * block's reference first.
 */
#include "peers/packageserver/DataBlocks.h"

#include "install/packages/LittleEndian.h"
#include "peers/packageserver/BlockEncoder.h"

namespace packageserver {

namespace {

// Rounds the block count up: 300 bytes need (300 + 247) / 248 = 2 blocks, so 300 + 2 * 7 = 314
// bytes; no bytes cost nothing.
std::size_t RawWireSize(std::size_t length) {
  const std::size_t blocks = (length + kMaxDataPayload - 1) / kMaxDataPayload;
  return length + blocks * kDataBlockHeader;
}

void AppendRaw(std::vector<DataBlock>& blocks, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t length = std::min(bytes.size(), kMaxDataPayload);
    blocks.push_back({BlockKind::Raw, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)}});
    bytes = bytes.subspan(length);
  }
}

}  // namespace

void AppendBlocks(BlockEncoder& encoder, std::span<const std::uint8_t> file, std::vector<DataBlock>& blocks) {
  static_assert(BlockEncoder::kMaxBlockPayload == kMaxDataPayload);
  while (!file.empty()) {
    BlockPiece piece = encoder.Encode(file);
    const std::span<const std::uint8_t> covered = file.first(piece.length);
    const bool split = piece.payload.size() > kMaxDataPayload;
    const std::size_t compressedSize = piece.payload.size() + (split ? 2 : 1) * kDataBlockHeader;
    if (compressedSize < RawWireSize(piece.length)) {
      // Only a piece that goes compressed is committed; one sent raw, ties included, must not move
      // the encoder's state.
      encoder.Commit();
      if (split) {
        const auto half = piece.payload.begin() + static_cast<std::ptrdiff_t>(kMaxDataPayload);
        blocks.push_back({BlockKind::SplitFirst, {piece.payload.begin(), half}});
        blocks.push_back({BlockKind::Compressed, {half, piece.payload.end()}});
      } else {
        blocks.push_back({BlockKind::Compressed, std::move(piece.payload)});
      }
    } else {
      AppendRaw(blocks, covered);
    }
    file = file.subspan(piece.length);
  }
}

void AppendWire(const DataBlock& block, std::vector<std::uint8_t>& wire) {
  const std::size_t start = wire.size();
  wire.resize(start + kDataBlockHeader);
  // The length counts the header too: a full payload gives 7 + 248 = 255, the most one byte holds.
  wire[start] = static_cast<std::uint8_t>(kDataBlockHeader + block.payload.size());
  wire[start + 1] = 'B';
  wire[start + 2] = static_cast<std::uint8_t>(block.kind);
  install::Store32(&wire[start + 3], static_cast<std::uint32_t>(block.reference));
  wire.insert(wire.end(), block.payload.begin(), block.payload.end());
}

std::vector<DataBlock> CompressFile(std::span<const std::uint8_t> file, EncoderEffort effort) {
  std::vector<DataBlock> blocks;
  BlockEncoder encoder(effort);
  AppendBlocks(encoder, file, blocks);
  return blocks;
}

std::size_t WireSize(const std::vector<DataBlock>& blocks) {
  std::size_t size = 0;
  for (const DataBlock& block : blocks) size += kDataBlockHeader + block.payload.size();
  return size;
}

}  // namespace packageserver
