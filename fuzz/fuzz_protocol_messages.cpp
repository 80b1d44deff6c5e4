// Every parser of what the locator and the package server send, against
// arbitrary bytes: none may read past the bytes at hand, and what they accept
// must agree with the framing (consumed within the bytes at hand, lengths
// and names within their limits). The named-address resolver's number
// reading runs over the same bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "install/net/ProtocolMessages.h"
#include "install/net/ResolveAddress.h"

namespace {

using namespace install;
using fuzz::Check;

// Status and consumed count agree: nothing consumed unless complete, and a
// complete message within the bytes at hand.
template <typename T>
void CheckFraming(const Parsed<T>& parsed, std::size_t size, std::size_t minimum) {
  if (parsed.complete()) {
    Check(parsed.consumed >= minimum && parsed.consumed <= size);
  } else {
    Check(parsed.consumed == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto locator = ParseLocatorReply(data, size);
  CheckFraming(locator, size, kLocatorReplyHeadLength);
  if (locator.complete()) {
    Check(locator.consumed <= kMaxMessageLength);
    Check(locator.value.names.size() <= kMaxCasinoAddresses - (locator.value.firstAddress != 0 ? 1 : 0));
    Check(locator.value.names.size() <= locator.value.namedCount);
    for (const auto& name : locator.value.names) Check(name.size() <= kMaxLookupNameLength);
  }

  const auto error = ParseErrorReply(data, size);
  CheckFraming(error, size, 3);
  if (error.complete()) {
    Check(error.consumed == size);
    Check(error.value.has_value() == (size == 3));
    Check(!LocatorError(error.value).text.empty() && !PackageServerError(error.value).text.empty());
  }

  CheckFraming(ParsePackageReply(data, size), size, 8);

  const auto entry = ParseFileEntry(data, size);
  CheckFraming(entry, size, 19);
  if (entry.complete()) {
    Check(entry.value.name.size() + 19 <= entry.consumed);
    Check(entry.value.name.find('\0') == std::string::npos);
  }

  const auto listEnd = ParseFileListEnd(data, size);
  CheckFraming(listEnd, size, kFileListEndLength);
  if (listEnd.complete()) Check(listEnd.consumed == kFileListEndLength);

  const auto fileSize = ParseFileSizeReply(data, size);
  CheckFraming(fileSize, size, kFileSizeReplyLength);
  if (fileSize.complete()) Check(fileSize.consumed == kFileSizeReplyLength);

  const auto block = ParseDataBlockHeader(data, size);
  CheckFraming(block, size, kDataBlockHeaderLength);
  if (block.complete()) Check(block.value.payloadLength + kDataBlockHeaderLength == block.consumed);

  ParseDottedNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
