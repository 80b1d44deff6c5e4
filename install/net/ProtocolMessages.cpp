/*
 * Turns requests into byte messages and received bytes back into values, with no state kept
 * between calls. Parsers go through CheckFrame before they take their fields; Status wraps an
 * early verdict, and Complete wraps the value with the number of bytes it took. A caller can
 * therefore hand over the same start again once more bytes have arrived. The code from
 * ParseErrorReply goes on to LocatorError or PackageServerError, which turn it into a text and two
 * flags.
 */
#include "install/net/ProtocolMessages.h"

#include <algorithm>
#include <cstdio>

#include "install/packages/LittleEndian.h"

namespace install {
namespace {

constexpr std::size_t kPackageReplyMinLength = 8;
constexpr std::size_t kFileEntryMinLength = 19;  // length, type, digest, zero byte
constexpr std::size_t kErrorReplyLength = 3;
// Length and type, then three four-byte numbers: 2 + 3 * 4.
constexpr std::size_t kFileRequestHeadLength = 14;

// Grows out first and takes the pointer afterwards, because resize may move the storage.
void AppendNumber(Bytes& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  Store32(out.data() + out.size() - 4, value);
}

// The checks every parser makes first: a type letter at hand and the right
// one, a length byte no smaller than minLength, and (when waitForLength) the
// whole message at hand. Returns the status to answer, or none to go on.
std::optional<ParseStatus> CheckFrame(const std::uint8_t* data, std::size_t size, std::uint8_t type,
                                      std::size_t minLength, bool waitForLength = true) {
  if (size < 2) return ParseStatus::kNeedMore;
  if (data[1] != type) return ParseStatus::kBad;
  if (waitForLength) {
    // Tested before the wait below, so past both lines size >= data[0] >= minLength holds and a
    // parser may read its fixed fields unchecked.
    if (data[0] < minLength) return ParseStatus::kBad;
    if (size < data[0]) return ParseStatus::kNeedMore;
  } else if (size < minLength) {
    return ParseStatus::kNeedMore;
  }
  return std::nullopt;
}

template <typename T>
Parsed<T> Status(ParseStatus status) {
  Parsed<T> parsed;
  parsed.status = status;
  return parsed;
}

template <typename T>
Parsed<T> Complete(T value, std::size_t consumed) {
  return Parsed<T>{ParseStatus::kComplete, std::move(value), consumed};
}

std::string UnrecognizedCode(std::uint8_t code) {
  char text[40];
  std::snprintf(text, sizeof text, "Unrecognized server error (%02x)", code);
  return text;
}

}  // namespace

Bytes BuildLocatorRequest(std::string_view brand) {
  // The cut keeps the length byte in range: 250 + 5 = 255.
  brand = brand.substr(0, kMaxBrandLength);
  Bytes message = {static_cast<std::uint8_t>(brand.size() + 5), kTypeConnect, 1, 0,
                   static_cast<std::uint8_t>(brand.size())};
  message.insert(message.end(), brand.begin(), brand.end());
  return message;
}

Bytes BuildPackageRequest(std::string_view packageName) {
  packageName = packageName.substr(0, kMaxMessageLength - 2);
  Bytes message = {static_cast<std::uint8_t>(packageName.size() + 2), kTypeConnect};
  message.insert(message.end(), packageName.begin(), packageName.end());
  return message;
}

std::optional<Bytes> BuildFileRequest(std::uint32_t resumeOffset, std::uint32_t checksumCount,
                                      std::string_view fileName) {
  const std::size_t length = kFileRequestHeadLength + fileName.size() + 1;
  // A name too long is refused, not cut: a cut name would ask for a different file.
  if (length > kMaxMessageLength) return std::nullopt;
  Bytes message = {static_cast<std::uint8_t>(length), kTypeFile};
  AppendNumber(message, resumeOffset);
  AppendNumber(message, checksumCount);
  AppendNumber(message, static_cast<std::uint32_t>(fileName.size() + 1));
  message.insert(message.end(), fileName.begin(), fileName.end());
  message.push_back(0);
  return message;
}

Bytes BuildChecksumMessages(const ChecksumList& list) {
  Bytes messages;
  // One length byte per message, rounded up: 13 entries need 273 + 2 bytes, and 273 + 1 + 1 is
  // reserved.
  messages.reserve(list.Count() * kChecksumEntryLength + list.Count() / kChecksumEntriesPerMessage + 1);
  std::size_t lengthAt = 0;  // offset of the current message's length byte
  // Starting at full makes the first pair open a message, and an empty list opens none.
  std::size_t entries = kChecksumEntriesPerMessage;
  for (const ChecksumPair& pair : list) {
    if (entries == kChecksumEntriesPerMessage) {
      lengthAt = messages.size();
      messages.push_back(1);
      entries = 0;
    }
    messages.push_back(kTypeBlock);
    AppendNumber(messages, pair.weak.value());
    const Md4Digest digest = pair.strong.digest();
    messages.insert(messages.end(), digest.begin(), digest.end());
    // The length byte starts at 1 for itself and grows by 21 up to 253; a thirteenth entry would
    // overflow it.
    messages[lengthAt] = static_cast<std::uint8_t>(messages[lengthAt] + kChecksumEntryLength);
    ++entries;
  }
  return messages;
}

Bytes BuildChecksumEnd() { return {3, kTypeBlock, 0}; }

Parsed<LocatorReply> ParseLocatorReply(const std::uint8_t* data, std::size_t size) {
  if (auto status = CheckFrame(data, size, kTypeConnect, kLocatorReplyHeadLength, false)) {
    return Status<LocatorReply>(*status);
  }
  LocatorReply reply;
  reply.namedPort = Load32(data + 2);
  reply.firstAddress = Load32(data + 6);
  reply.firstPort = Load32(data + 10);
  reply.namedCount = data[14];
  const std::size_t namedSlots = kMaxCasinoAddresses - (reply.firstAddress != 0 ? 1 : 0);
  // Names past the free slots are neither waited for nor counted in consumed.
  const std::size_t toRead = std::min<std::size_t>(reply.namedCount, namedSlots);
  std::size_t at = kLocatorReplyHeadLength;
  for (std::size_t i = 0; i < toRead; ++i) {
    // When the name's length byte is not at hand, end becomes at + 1, which exceeds size, so the
    // byte is never read.
    const std::size_t end = at < size ? at + 1 + data[at] : at + 1;
    // Comes before the wait, so a reply that cannot fit is refused at once. Names of 200 and 60
    // bytes end at 15 + 201 + 61 = 277.
    if (end > kMaxMessageLength) return Status<LocatorReply>(ParseStatus::kBad);
    if (end > size) return Status<LocatorReply>(ParseStatus::kNeedMore);
    const std::size_t length = std::min<std::size_t>(data[at], kMaxLookupNameLength);
    reply.names.emplace_back(reinterpret_cast<const char*>(data + at + 1), length);
    at = end;
  }
  return Complete(std::move(reply), at);
}

Parsed<std::optional<std::uint8_t>> ParseErrorReply(const std::uint8_t* data, std::size_t size) {
  using Result = std::optional<std::uint8_t>;
  if (auto status = CheckFrame(data, size, kTypeError, kErrorReplyLength)) return Status<Result>(*status);
  // The bytes at hand decide, not the length byte: 3, 'E', 1 gives code 1, but with one more byte
  // behind it gives no code and consumes 4.
  return Complete(size == kErrorReplyLength ? Result(data[2]) : Result(), size);
}

Parsed<PackageReply> ParsePackageReply(const std::uint8_t* data, std::size_t size) {
  if (auto status = CheckFrame(data, size, kTypeConnect, kPackageReplyMinLength)) {
    return Status<PackageReply>(*status);
  }
  return Complete(PackageReply{data[2], data[3], Load32(data + 4)}, data[0]);
}

Parsed<FileEntry> ParseFileEntry(const std::uint8_t* data, std::size_t size) {
  if (auto status = CheckFrame(data, size, kTypeFile, kFileEntryMinLength)) return Status<FileEntry>(*status);
  const std::uint8_t* name = data + 18;
  const std::uint8_t* end = data + data[0];
  // The search stops at this message's end, so a zero byte belonging to the next message does not
  // count. Bytes between the zero and the end are skipped through consumed.
  const std::uint8_t* zero = std::find(name, end, 0);
  if (zero == end) return Status<FileEntry>(ParseStatus::kBad);
  FileEntry entry;
  std::copy(data + 2, data + 18, entry.digest.begin());
  entry.name.assign(reinterpret_cast<const char*>(name), static_cast<std::size_t>(zero - name));
  return Complete(std::move(entry), data[0]);
}

Parsed<FileListEnd> ParseFileListEnd(const std::uint8_t* data, std::size_t size) {
  // Must precede CheckFrame, which would wait for all of a longer entry. Here 20, 'F' is refused
  // after two bytes.
  if (size >= 2 && data[1] == kTypeFile && data[0] != kFileListEndLength) {
    return Status<FileListEnd>(ParseStatus::kBad);
  }
  if (auto status = CheckFrame(data, size, kTypeFile, kFileListEndLength)) return Status<FileListEnd>(*status);
  return Complete(FileListEnd{}, kFileListEndLength);
}

Parsed<std::uint32_t> ParseFileSizeReply(const std::uint8_t* data, std::size_t size) {
  if (auto status = CheckFrame(data, size, kTypeSize, kFileSizeReplyLength, false)) {
    return Status<std::uint32_t>(*status);
  }
  return Complete(Load32(data + 2), kFileSizeReplyLength);
}

Parsed<DataBlockHeader> ParseDataBlockHeader(const std::uint8_t* data, std::size_t size) {
  if (auto status = CheckFrame(data, size, kTypeBlock, kDataBlockHeaderLength)) {
    return Status<DataBlockHeader>(*status);
  }
  // The subtraction cannot go below zero, since CheckFrame refused lengths under 7; a length of 9
  // leaves 2 payload bytes.
  const DataBlockHeader header{data[2], static_cast<std::int32_t>(Load32(data + 3)),
                               static_cast<std::size_t>(data[0] - kDataBlockHeaderLength)};
  return Complete(header, data[0]);
}

ServerError LocatorError(std::optional<std::uint8_t> code) {
  if (!code) return {kTextUnrecognizedServerError, false, true};
  switch (*code) {
    case 1: return {"Could not find casino address.", true, true};
    case 2: return {"Error in data sent to server.", false, true};
    // The only code in either table that leaves setsErrorState false.
    case 3: return {"Error received from server.", false, false};
    case 4: return {"Error sending data to server.", true, true};
    default: return {UnrecognizedCode(*code), false, true};
  }
}

// Codes do not carry over between the servers: 2 is final here but can be retried at the locator.
ServerError PackageServerError(std::optional<std::uint8_t> code) {
  if (!code) return {kTextUnrecognizedServerError, false, true};
  switch (*code) {
    case 0:
    case 1: return {"The package server is currently unavailable.", false, true};
    case 2:
    case 18: return {"The package was not found.", true, true};
    case 16:
    case 17:
    case 19: return {"There was a problem transfering the package.", false, true};
    default: return {UnrecognizedCode(*code), false, true};
  }
}

}  // namespace install
