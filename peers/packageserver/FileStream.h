#pragma once

// The data blocks that answer one file request, made as the connection has
// room for them. The file is sent from the resume offset on as a delta
// against the installer's installed copy: a rolling weak sum over the new
// file finds windows that may equal a block the installer described, MD4
// confirms them, and they go as block references; the bytes between go as
// compressed pieces or raw blocks. Memory stays bounded whatever the file's
// size: the file is read in windows, and runs of new bytes are sent as they
// grow.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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
  // It scans the file itself as it goes, unless ScanElsewhere was called;
  // then it encodes only what Scan made, and stops short (Starved) when
  // that is used up.
  void Produce(std::vector<std::uint8_t>& wire, std::size_t want, std::uint64_t limit = UINT64_MAX);

  // Splits the work in two that may run at once on two threads: Scan looks
  // the file up in the index, Produce encodes the new bytes between the
  // blocks found. Call before the first Produce.
  void ScanElsewhere() { scanElsewhere_ = true; }
  // Scans a stretch of the file for Produce. False once the scan is over
  // (the file's end, or a failure). One thread at a time; may run beside
  // Produce.
  bool Scan();
  // Bytes of the file scanned and not yet taken by Produce.
  std::uint64_t ScannedAhead() const;
  // The last Produce stopped because Scan had nothing more for it yet.
  bool Starved() const { return starved_; }

  // Every block was appended.
  bool Done() const { return done_ && pending_.empty(); }
  // Reading the file failed; nothing more comes.
  bool Failed() const { return failed_; }
  // Bytes appended so far.
  std::uint64_t Appended() const { return appended_; }

 private:
  // What the scan found, for the encoder: new bytes, then optionally a
  // block of the installed copy.
  struct Segment {
    std::vector<std::uint8_t> literal;  // the file's bytes, copied out of the read buffer
    std::int32_t reference = -1;        // -1: none
    bool last = false;                  // the file ends after it
    std::uint64_t covers = 0;           // bytes of the file it stands for
  };

  // Scans the next windows into segments_ (scan side).
  void Step();
  // Queues a segment for the bytes [from, to) of the file and reference
  // (scan side).
  void SendRun(std::uint64_t from, std::uint64_t to, std::int32_t reference, bool last = false);
  // The oldest segment; false when none waits (encode side).
  bool TakeSegment(Segment& segment);
  // Turns a segment into blocks in pending_, the last one carrying its
  // reference (or an empty raw block for it when there are no bytes)
  // (encode side).
  void Encode(Segment& segment);
  // Makes sure the buffer holds the file from `keep` to `need` (or its end).
  bool Load(std::uint64_t keep, std::uint64_t need);
  const std::uint8_t* At(std::uint64_t offset) const { return buffer_.data() + (offset - bufferStart_); }

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::unique_ptr<BlockIndex> index_;       // none: no installed copy; only read once made
  EncoderPool* encoders_ = nullptr;         // where encoder_ came from, if anywhere
  bool scanElsewhere_ = false;              // Scan runs apart from Produce

  // The scan side: Step and Scan.
  std::vector<std::uint8_t> buffer_;        // the file from bufferStart_ on
  std::uint64_t bufferStart_ = 0;
  std::uint64_t position_ = 0;              // the window being looked at starts here
  std::uint64_t runStart_ = 0;              // new bytes not sent yet start here
  std::uint32_t s1_ = 0, s2_ = 0;           // rolling sums of the window
  bool rolling_ = false;                    // s1_, s2_ belong to position_
  bool scanOver_ = false;                   // the last segment is made, or reading failed

  // Between the two sides.
  mutable std::mutex segmentsMutex_;        // guards segments_ and scannedAhead_
  std::deque<Segment> segments_;            // scanned, not encoded yet
  std::uint64_t scannedAhead_ = 0;          // bytes of the file segments_ stand for
  std::atomic<bool> failed_ = false;        // reading the file failed

  // The encode side: Produce.
  std::unique_ptr<BlockEncoder> encoder_;   // the installer's decoder state for this file
  bool referPastEnd_ = false;
  std::uint32_t referBeyond_ = 0;           // blocks past the installed copy's end
  bool anyBlock_ = false;                   // a block was made for this file
  std::deque<DataBlock> pending_;           // made, not appended yet
  std::uint64_t appended_ = 0;
  bool done_ = false;                       // every block was made
  bool starved_ = false;                    // see Starved
};

}  // namespace packageserver
