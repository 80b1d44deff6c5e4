#include "peers/packageserver/FileStream.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace packageserver {

namespace {

// The file is read in pieces of this size.
constexpr std::uint64_t kReadSize = 256 * 1024;
// New bytes are sent once this many have gathered, so the buffer never
// holds more than a read, a run and a window.
constexpr std::uint64_t kMaxRun = 64 * 1024;
// Window positions looked at per step, so one client never holds the loop
// for long.
constexpr std::size_t kScanPerStep = 64 * 1024;

}  // namespace

FileStream::FileStream(int fd, std::uint32_t size, std::uint32_t offset, std::unique_ptr<BlockIndex> index,
                       EncoderPool* encoders, EncoderEffort effort)
    : fd_(fd),
      size_(size),
      index_(std::move(index)),
      encoders_(encoders),
      encoder_(encoders ? encoders->Take(effort) : std::make_unique<BlockEncoder>(effort)),
      bufferStart_(std::min(offset, size)),
      position_(bufferStart_),
      runStart_(bufferStart_) {}

FileStream::~FileStream() {
  if (fd_ >= 0) close(fd_);
  if (encoders_) encoders_->Give(std::move(encoder_));
}

void FileStream::Produce(std::vector<std::uint8_t>& wire, std::size_t want, std::uint64_t limit) {
  const std::size_t start = wire.size();
  while (wire.size() - start < want) {
    if (pending_.empty()) {
      if (done_ || failed_) return;
      Step();
      continue;
    }
    DataBlock& block = pending_.front();
    const std::size_t length = kDataBlockHeader + block.payload.size();
    if (appended_ + length > limit) return;
    if (referPastEnd_ && block.kind != BlockKind::SplitFirst) {
      const std::uint64_t past = (index_ ? index_->Count() : 0) + std::uint64_t{referBeyond_};
      block.reference = static_cast<std::int32_t>(std::min<std::uint64_t>(past, INT32_MAX));
      referPastEnd_ = false;
    }
    AppendWire(block, wire);
    appended_ += length;
    pending_.pop_front();
  }
}

bool FileStream::Load(std::uint64_t keep, std::uint64_t need) {
  need = std::min(need, size_);
  std::uint64_t end = bufferStart_ + buffer_.size();
  if (keep >= bufferStart_ && need <= end) return true;
  if (keep > bufferStart_) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(keep - bufferStart_));
    bufferStart_ = keep;
  }
  const std::uint64_t target = std::min(size_, std::max(need, end + kReadSize));
  buffer_.resize(static_cast<std::size_t>(target - bufferStart_));
  while (end < target) {
    const ssize_t got = pread(fd_, buffer_.data() + (end - bufferStart_), static_cast<std::size_t>(target - end),
                              static_cast<off_t>(end));
    if (got <= 0) {
      failed_ = true;  // a read error, or the file shrank under us
      return false;
    }
    end += static_cast<std::uint64_t>(got);
  }
  return true;
}

void FileStream::SendRun(std::uint64_t from, std::uint64_t to, std::int32_t reference) {
  std::vector<DataBlock> blocks;
  if (to > from) AppendBlocks(*encoder_, std::span(At(from), static_cast<std::size_t>(to - from)), blocks);
  if (reference >= 0) {
    if (blocks.empty()) blocks.push_back({BlockKind::Raw, {}});
    blocks.back().reference = reference;
  }
  anyBlock_ |= !blocks.empty();
  for (DataBlock& block : blocks) pending_.push_back(std::move(block));
}

void FileStream::Step() {
  if (position_ >= size_) {
    if (!Load(runStart_, size_)) return;
    SendRun(runStart_, size_, -1);
    // The installer moves on to the next file only when a block arrives,
    // also when nothing of this one was left to send.
    if (!anyBlock_) {
      pending_.push_back({BlockKind::Raw, {}});
      anyBlock_ = true;
    }
    runStart_ = size_;
    done_ = true;
    return;
  }
  if (!index_ || index_->empty()) {
    const std::uint64_t end = std::min(size_, runStart_ + kMaxRun);
    if (!Load(runStart_, end)) return;
    SendRun(runStart_, end, -1);
    runStart_ = position_ = end;
    return;
  }
  std::array<std::uint8_t, kBlockSize> tail;
  for (std::size_t step = 0; step < kScanPerStep && position_ < size_; ++step) {
    if (rolling_) {
      // Most windows match nothing: roll over them in a tight loop while the
      // window and the byte that enters next are in the buffer, up to the
      // first window whose weak sum some block may have.
      const std::uint64_t atHand = std::min<std::uint64_t>(bufferStart_ + buffer_.size(), size_);
      const std::uint64_t stop = std::min({atHand > kBlockSize ? atHand - kBlockSize : 0, runStart_ + kMaxRun,
                                           position_ + (kScanPerStep - step)});
      if (position_ < stop) {
        const std::uint8_t* const first = At(position_);
        const std::uint8_t* byte = first;
        const std::uint8_t* const end = At(stop);
        std::uint32_t s1 = s1_, s2 = s2_;
        while (byte != end && !index_->MayHold(s2 << 16 | (s1 & 0xFFFF))) {
          const std::uint32_t out = byte[0], in = byte[kBlockSize];
          s1 = s1 - out + in;
          s2 = s2 - kBlockSize * out + s1;
          ++byte;
        }
        s1_ = s1;
        s2_ = s2;
        position_ += static_cast<std::uint64_t>(byte - first);
        step += static_cast<std::size_t>(byte - first);
        if (position_ - runStart_ >= kMaxRun) {
          SendRun(runStart_, position_, -1);
          runStart_ = position_;
          return;
        }
        if (step >= kScanPerStep || position_ >= size_) break;
        // At a maybe, or where the buffer must grow: the careful path below.
      }
    }
    // The window and the byte that enters it next must be at hand.
    if (position_ + kBlockSize + 1 > bufferStart_ + buffer_.size() && bufferStart_ + buffer_.size() < size_ &&
        !Load(runStart_, position_ + kBlockSize + 1)) {
      return;
    }
    const std::uint64_t inWindow = std::min<std::uint64_t>(kBlockSize, size_ - position_);
    const std::uint8_t* window = At(position_);
    if (inWindow < kBlockSize) {
      // Past the end the installer's last block is padded with zeros.
      tail.fill(0);
      std::memcpy(tail.data(), window, static_cast<std::size_t>(inWindow));
      window = tail.data();
    }
    if (!rolling_) {
      // Summed in locals: stores to the members through the byte pointer's
      // aliasing would keep the loop from being vectorized.
      std::uint32_t s1 = 0, s2 = 0;
      for (std::uint32_t i = 0; i < kBlockSize; ++i) {
        s1 += window[i];
        s2 += (kBlockSize - i) * window[i];
      }
      s1_ = s1;
      s2_ = s2;
      rolling_ = true;
    }
    const std::uint32_t weak = s2_ << 16 | (s1_ & 0xFFFF);
    const std::int32_t block = index_->MayHold(weak) ? index_->Find(weak, std::span(window, kBlockSize)) : -1;
    if (block >= 0) {
      SendRun(runStart_, position_, block);
      position_ += inWindow;
      runStart_ = position_;
      rolling_ = false;
      return;
    }
    // Slide the window one byte: the first byte leaves, the next enters
    // (a zero past the end of the file).
    const std::uint32_t out = window[0];
    const std::uint32_t in = position_ + kBlockSize < size_ ? *At(position_ + kBlockSize) : 0;
    s1_ = s1_ - out + in;
    s2_ = s2_ - kBlockSize * out + s1_;
    ++position_;
    if (position_ - runStart_ >= kMaxRun) {
      SendRun(runStart_, position_, -1);
      runStart_ = position_;
      return;
    }
  }
}

}  // namespace packageserver
