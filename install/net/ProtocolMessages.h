#pragma once

// The messages the installer exchanges with the locator and the package
// server, and what the servers' error replies mean. Every message starts with
// its total length in one byte (that byte included, so at most 255) and a
// type letter; multi-byte numbers are little-endian.
//
// Builders return whole messages ready to send. Parsers take the bytes at
// hand (a pointer and a count), never read past them, and tell whether those
// bytes start a complete message, a malformed one, or one still arriving.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/packages/ChecksumList.h"
#include "install/packages/Md4.h"

namespace install {

using Bytes = std::vector<std::uint8_t>;

// Type letters, the second byte of every message.
inline constexpr std::uint8_t kTypeConnect = 'C';  // locator request and reply, package request and reply
inline constexpr std::uint8_t kTypeError = 'E';    // error reply of either server
inline constexpr std::uint8_t kTypeFile = 'F';     // file entry, file list end, file request
inline constexpr std::uint8_t kTypeBlock = 'B';    // checksum message and end, data block
inline constexpr std::uint8_t kTypeSize = 'S';     // file size reply

// Data block kinds; any other kind carries raw bytes.
inline constexpr std::uint8_t kBlockCompressed = 'C';
inline constexpr std::uint8_t kBlockSplitFirstHalf = 'S';

// Sizes fixed by the protocol.
inline constexpr std::size_t kMaxMessageLength = 255;
inline constexpr std::size_t kMaxBrandLength = 250;           // longer brands are cut
inline constexpr std::size_t kLocatorReplyHeadLength = 15;    // up to the count of named addresses
inline constexpr std::size_t kMaxLookupNameLength = 59;       // longer named addresses are cut
inline constexpr std::size_t kMaxCasinoAddresses = 4;         // entries of a server list
inline constexpr std::size_t kChecksumEntryLength = 21;       // 'B', weak sum, MD4 digest
inline constexpr std::size_t kChecksumEntriesPerMessage = 12; // a full message is 253 bytes
inline constexpr std::size_t kFileListEndLength = 3;          // an 'F' this long ends the list
inline constexpr std::size_t kFileSizeReplyLength = 6;
inline constexpr std::size_t kDataBlockHeaderLength = 7;      // the payload follows

// Texts the clients report for failures of the connection or the conversation.
inline constexpr char kTextUnableToConnect[] = "Unable to establish connection.";
inline constexpr char kTextCommunicationError[] = "Communication error.";
inline constexpr char kTextConnectTimeout[] = "Timed out waiting to connect to server.";
inline constexpr char kTextNoCasinoAddress[] = "Communication error.  Could not find casino address.";
inline constexpr char kTextIncorrectProtocol[] = "Incorrect Server Protocol.";
inline constexpr char kTextUnrecognizedServerError[] = "Unrecognized server error.";

// ---- Messages the installer sends -----------------------------------------

// The locator request for brand: n + 5, 'C', 1, 0, n, then the brand's first
// n bytes, n being its length cut to 250.
Bytes BuildLocatorRequest(std::string_view brand);

// The package request: n + 2, 'C', then the package name (cut to 253 bytes).
Bytes BuildPackageRequest(std::string_view packageName);

// The file request: 15 + name length, 'F', the resume offset, the number of
// checksums that follow, name length + 1, then the name exactly as its file
// entry gave it and a zero byte. None when the name would not fit a message
// (more than 240 bytes; a file entry never carries one that long).
std::optional<Bytes> BuildFileRequest(std::uint32_t resumeOffset, std::uint32_t checksumCount,
                                      std::string_view fileName);

// Every checksum message for list, back to back, in block order: each up to
// twelve 21-byte entries ('B', weak sum, MD4 digest) after its length byte.
// Empty for an empty list: no message is sent then.
Bytes BuildChecksumMessages(const ChecksumList& list);

// The checksum end: 3, 'B', 0.
Bytes BuildChecksumEnd();

// ---- Messages the installer receives --------------------------------------

enum class ParseStatus {
  kNeedMore,  // the bytes at hand are the start of a message still arriving
  kBad,       // the bytes at hand cannot start a message of this kind
  kComplete,  // value holds the message, which takes `consumed` bytes
};

template <typename T>
struct Parsed {
  ParseStatus status = ParseStatus::kNeedMore;
  T value{};
  std::size_t consumed = 0;  // 0 unless complete

  bool complete() const { return status == ParseStatus::kComplete; }
};

// Every parser below answers kNeedMore while fewer than two bytes are at hand
// and kBad when the second byte is not its type letter. A length byte below
// its message's minimum is kBad too: such a message could never be drained.

// The locator's reply. The named addresses are those the installer uses:
// the casino list has four entries, the first taken by firstAddress when it
// is not 0, so at most 4 (or 3) of namedCount are read, each cut to 59
// characters for the look-up and skipped by its full length.
struct LocatorReply {
  std::uint32_t namedPort = 0;     // port of every named address
  std::uint32_t firstAddress = 0;  // host-order IPv4 number, 0 for none
  std::uint32_t firstPort = 0;
  std::uint8_t namedCount = 0;     // named addresses the locator announced
  std::vector<std::string> names;  // the named addresses read, in order
};

// Complete once the 15-byte head and every named address it will read are at
// hand; the length byte is not read. kBad when those would run past the
// largest message. consumed counts the bytes read.
Parsed<LocatorReply> ParseLocatorReply(const std::uint8_t* data, std::size_t size);

// An error reply of either server. Complete once 3 bytes, and as many as the
// length byte says, are at hand (length below 3 is kBad); consumed is then
// every byte at hand. The value is the code when exactly 3 bytes are at hand,
// none otherwise ("Unrecognized server error.").
Parsed<std::optional<std::uint8_t>> ParseErrorReply(const std::uint8_t* data, std::size_t size);

// The package reply ('C', length at least 8).
struct PackageReply {
  std::uint8_t protocolLevel = 0;  // 0 is a server this installer cannot talk to
  std::uint8_t fileCount = 0;
  std::uint32_t totalSize = 0;     // bytes of the whole package
};
Parsed<PackageReply> ParsePackageReply(const std::uint8_t* data, std::size_t size);

// A file entry ('F', length at least 19): the file's MD4 digest and its name
// up to the zero byte that must end it inside the message (kBad without one).
// The name is as sent: it may be empty or point anywhere; the caller checks.
struct FileEntry {
  Md4Digest digest{};
  std::string name;
};
Parsed<FileEntry> ParseFileEntry(const std::uint8_t* data, std::size_t size);

// The file list end: an 'F' message of exactly 3 bytes. A longer 'F' is a
// file entry (kBad here), a shorter one is kBad everywhere.
struct FileListEnd {};
Parsed<FileListEnd> ParseFileListEnd(const std::uint8_t* data, std::size_t size);

// The file size reply: complete once 6 bytes are at hand, whatever its length
// byte says; it always takes exactly 6.
Parsed<std::uint32_t> ParseFileSizeReply(const std::uint8_t* data, std::size_t size);

// The head of a data block ('B', length at least 7); complete once the whole
// block is at hand. The payload is the payloadLength bytes at data + 7.
struct DataBlockHeader {
  std::uint8_t kind = 0;             // kBlockCompressed, kBlockSplitFirstHalf or raw
  std::int32_t blockReference = -1;  // installed block to append, negative for none
  std::size_t payloadLength = 0;
};
Parsed<DataBlockHeader> ParseDataBlockHeader(const std::uint8_t* data, std::size_t size);

// ---- Error replies --------------------------------------------------------

// What an error reply means to the installer: the text it shows and whether
// another try could help.
struct ServerError {
  std::string text;
  bool final = false;           // no retry mends it
  bool setsErrorState = true;   // false: the client keeps taking data afterwards
};

// The locator's error codes. code is the value of ParseErrorReply: none for
// a reply that was not exactly 3 bytes.
ServerError LocatorError(std::optional<std::uint8_t> code);

// The package server's error codes, likewise.
ServerError PackageServerError(std::optional<std::uint8_t> code);

}  // namespace install
