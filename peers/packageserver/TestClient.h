#pragma once

// The installer's side of a file transfer, for the package server's tests:
// the messages it sends, and how it rebuilds a file from data blocks (split
// halves joined, compressed pieces decoded by one decoder per file, block
// references copied from the installed copy with its zero fill and its cut
// at the file's end). Written from the protocol, apart from the server code.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "install/net/BlockDecoder.h"
#include "install/packages/Checksum.h"
#include "install/packages/LittleEndian.h"

namespace packageserver::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline Bytes PackageRequest(std::string_view name) {
  Bytes request{static_cast<std::uint8_t>(name.size() + 2), 'C'};
  request.insert(request.end(), name.begin(), name.end());
  return request;
}

inline Bytes FileRequest(std::string_view name, std::uint32_t offset, std::uint32_t checksums) {
  Bytes request(14);
  request[0] = static_cast<std::uint8_t>(15 + name.size());
  request[1] = 'F';
  install::Store32(&request[2], offset);
  install::Store32(&request[6], checksums);
  install::Store32(&request[10], static_cast<std::uint32_t>(name.size() + 1));
  request.insert(request.end(), name.begin(), name.end());
  request.push_back(0);
  return request;
}

// The checksum messages describing installed (12 entries a message), then
// the checksum end.
inline Bytes ChecksumMessages(const Bytes& installed) {
  Bytes messages;
  const std::size_t blocks = std::max<std::size_t>(1, (installed.size() + 511) / 512);
  for (std::size_t first = 0; first < blocks; first += 12) {
    const std::size_t count = std::min<std::size_t>(12, blocks - first);
    messages.push_back(static_cast<std::uint8_t>(1 + 21 * count));
    for (std::size_t b = first; b < first + count; ++b) {
      std::array<std::uint8_t, 512> block{};
      const std::size_t from = b * 512;
      std::copy(installed.begin() + static_cast<std::ptrdiff_t>(std::min(from, installed.size())),
                installed.begin() + static_cast<std::ptrdiff_t>(std::min(from + 512, installed.size())), block.begin());
      messages.push_back('B');
      std::uint8_t entry[20];
      install::WeakChecksum(block).Serialize(entry);
      install::Md4Checksum(block).Serialize(entry + 4);
      messages.insert(messages.end(), entry, entry + 20);
    }
  }
  messages.insert(messages.end(), {3, 'B', 0});
  return messages;
}

inline std::uint32_t BlockCount(const Bytes& installed) {
  return static_cast<std::uint32_t>(std::max<std::size_t>(1, (installed.size() + 511) / 512));
}

// Rebuilds one file from its data blocks.
class Receiver {
 public:
  // installed: the installed copy, or none. partial: bytes already held
  // (the resume offset is their length).
  Receiver(const Bytes* installed, std::uint32_t size, Bytes partial = {})
      : installed_(installed), size_(size), file_(std::move(partial)) {}

  // Takes one data block message (length, 'B', kind, reference, payload).
  // False on what the installer reports as a fault.
  bool Take(std::span<const std::uint8_t> message) {
    if (message.size() < 7 || message[1] != 'B') return false;
    ++blocks_;
    const std::uint8_t kind = message[2];
    const auto reference = static_cast<std::int32_t>(install::Load32(&message[3]));
    const std::span<const std::uint8_t> payload = message.subspan(7);
    const std::int64_t offset = static_cast<std::int64_t>(file_.size());
    std::int64_t written = 0;
    if (kind == 'S') {
      pending_.assign(payload.begin(), payload.end());
      return true;
    }
    if (kind == 'C') {
      ++compressed_;
      Bytes piece = pending_;
      piece.insert(piece.end(), payload.begin(), payload.end());
      pending_.clear();
      const auto n = decoder_.DecodePiece(piece, buffer_);
      if (!n) return false;
      file_.insert(file_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*n));
      written = static_cast<std::int64_t>(*n);
    } else {
      ++raw_;
      file_.insert(file_.end(), payload.begin(), payload.end());
      written = static_cast<std::int64_t>(payload.size());
    }
    if (file_.size() > size_) return false;  // literal bytes past the announced size
    if (reference >= 0) {
      if (!installed_) return false;
      ++references_;
      std::array<std::uint8_t, 512> block{};
      const std::size_t from = static_cast<std::size_t>(reference) * 512;
      std::int64_t got = 0;
      if (from < installed_->size()) {
        got = static_cast<std::int64_t>(std::min<std::size_t>(512, installed_->size() - from));
        std::copy_n(installed_->begin() + static_cast<std::ptrdiff_t>(from), got, block.begin());
      }
      const std::int64_t size = size_;
      if (offset + 512 <= size && got < 512) got = 512;
      const std::int64_t rem = size - offset;
      if (rem < 512 && got != rem) got = rem;
      if (offset + got + written > size) got = std::max<std::int64_t>(0, rem - written);
      file_.insert(file_.end(), block.begin(), block.begin() + got);
    }
    return true;
  }

  bool Complete() const { return file_.size() >= size_ && blocks_ > 0; }
  const Bytes& file() const { return file_; }
  std::size_t blocks() const { return blocks_; }
  std::size_t references() const { return references_; }
  std::size_t compressed() const { return compressed_; }
  std::size_t raw() const { return raw_; }

 private:
  const Bytes* installed_;
  std::uint32_t size_;
  Bytes file_;
  Bytes pending_;  // the first half of a split piece
  install::BlockDecoder decoder_;
  std::array<std::uint8_t, install::BlockDecoder::kDecodeBufferSize> buffer_{};
  std::size_t blocks_ = 0, references_ = 0, compressed_ = 0, raw_ = 0;
};

// Feeds a run of data block messages to receiver until the file is
// complete; returns the bytes used, or none on a fault or a cut message.
inline std::optional<std::size_t> TakeBlocks(Receiver& receiver, std::span<const std::uint8_t> wire) {
  std::size_t used = 0;
  while (!receiver.Complete()) {
    if (used >= wire.size() || used + wire[used] > wire.size()) return std::nullopt;
    if (!receiver.Take(wire.subspan(used, wire[used]))) return std::nullopt;
    used += wire[used];
  }
  return used;
}

}  // namespace packageserver::testing
