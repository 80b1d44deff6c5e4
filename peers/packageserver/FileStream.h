#pragma once

// The data blocks that answer one file request, made as the connection has
// room for them. The file is sent from the resume offset on as a delta
// against the installer's installed copy: a rolling weak sum over the new
// file finds windows that may equal a block the installer described, MD4
// confirms them, and they go as block references; the bytes between go as
// compressed pieces or raw blocks. Memory stays bounded whatever the file's
// size: the file is read in windows, and runs of new bytes are sent as they
// grow.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "peers/packageserver/BlockEncoder.h"
#include "peers/packageserver/BlockIndex.h"
#include "peers/packageserver/DataBlocks.h"
#include "peers/packageserver/EncoderPool.h"

namespace packageserver {

class FileStream {
 public:
  // Sends the file open at fd (owned; closed by the destructor) of size
  // bytes from offset on (an offset past the end counts as the end), against
  // index (none, or empty, when the installer has no installed copy). The
  // encoder, working at effort, comes from encoders, and goes back there at
  // the end, when given; encoders must then have one Available.
  FileStream(int fd, std::uint32_t size, std::uint32_t offset, std::unique_ptr<BlockIndex> index,
             EncoderPool* encoders = nullptr, EncoderEffort effort = EncoderEffort::Default);

  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // The first data block refers to the block `beyond` blocks past the end
  // of the installed copy (a fault for tests).
  void ReferPastInstalledCopy(std::uint32_t beyond = 0) {
    referPastEnd_ = true;
    referBeyond_ = beyond;
  }

  // Appends whole data blocks to wire until `want` bytes were appended or
  // the file is done, never passing `limit` bytes over the stream's life.
  void Produce(std::vector<std::uint8_t>& wire, std::size_t want, std::uint64_t limit = UINT64_MAX);

  // Every block was appended.
  bool Done() const { return done_ && pending_.empty(); }
  // Reading the file failed; nothing more comes.
  bool Failed() const { return failed_; }
  // Bytes appended so far.
  std::uint64_t Appended() const { return appended_; }

 private:
  // Makes the next few blocks into pending_.
  void Step();
  // Queues the blocks for the bytes [from, to) of the file, the last one
  // carrying reference (or an empty raw block for it when there are no bytes).
  void SendRun(std::uint64_t from, std::uint64_t to, std::int32_t reference);
  // Makes sure the buffer holds the file from `keep` to `need` (or its end).
  bool Load(std::uint64_t keep, std::uint64_t need);
  const std::uint8_t* At(std::uint64_t offset) const { return buffer_.data() + (offset - bufferStart_); }

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<BlockIndex> index_;       // none: no installed copy
  EncoderPool* encoders_ = nullptr;         // where encoder_ came from, if anywhere
  std::unique_ptr<BlockEncoder> encoder_;   // the installer's decoder state for this file
  std::vector<std::uint8_t> buffer_;        // the file from bufferStart_ on
  std::uint64_t bufferStart_ = 0;
  std::uint64_t position_ = 0;              // the window being looked at starts here
  std::uint64_t runStart_ = 0;              // new bytes not sent yet start here
  std::uint32_t s1_ = 0, s2_ = 0;           // rolling sums of the window
  bool rolling_ = false;                    // s1_, s2_ belong to position_
  bool referPastEnd_ = false;
  std::uint32_t referBeyond_ = 0;           // blocks past the installed copy's end
  bool anyBlock_ = false;                   // a block was made for this file
  std::deque<DataBlock> pending_;           // made, not appended yet
  std::uint64_t appended_ = 0;
  bool done_ = false;                       // every block was made
  bool failed_ = false;
};

}  // namespace packageserver
