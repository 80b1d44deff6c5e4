#include "peers/packageserver/BlockReplay.h"

#include <algorithm>

namespace packageserver {

peers::SharedBytes BlockReplay::Next(std::size_t want, std::uint64_t limit) {
  const std::size_t start = position_;
  if (!wholeBlocks_ && limit >= blocks_.size()) {
    // No cut to respect: a plain slice, however the blocks fall in it.
    position_ += std::min(want, blocks_.size() - start);
    return blocks_.Slice(start, position_ - start);
  }
  const std::size_t most = static_cast<std::size_t>(std::min<std::uint64_t>(blocks_.size(), limit));
  // Block by block: a view never ends inside a block, so the limit and
  // whatever counts blocks in what is sent see whole ones.
  std::size_t end = start;
  while (end < blocks_.size() && end - start < want) {
    // (A block cut short at the end goes as it is: the end is never stuck.)
    const std::size_t length = std::min<std::size_t>(std::max<std::size_t>(blocks_.bytes[end], 1), blocks_.size() - end);
    if (end + length > most) break;
    end += length;
  }
  position_ = end;
  return blocks_.Slice(start, end - start);
}

}  // namespace packageserver
