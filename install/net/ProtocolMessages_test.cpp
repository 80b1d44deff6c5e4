/*
 * Checks the builders against bytes written out by hand, and the parsers against whole, partial,
 * oversized and mislabelled replies. Small helpers assemble the bytes, and Reduce strips the
 * parsed value so that one table can drive parsers with different result types. That table tests
 * framing only: status, bytes consumed, and that each shorter start of a complete message waits.
 * Separate tests then look at the field values, and the last one runs each error code through both
 * servers' tables.
 */
#include "install/net/ProtocolMessages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace install {
namespace {

// Lets a test write a message as a row of parts. A part such as {0} is one byte of value 0, not an
// empty or sized vector, because a braced list picks the vector's list constructor.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Spells out the little-endian order with shifts instead of calling Store32, so the expected bytes
// do not depend on the helper the builders use. 0x01020304 becomes 4, 3, 2, 1.
Bytes Number(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// A locator reply with its length byte filled in.
Bytes LocatorReplyBytes(std::uint32_t namedPort, std::uint32_t first, std::uint32_t firstPort,
                        std::uint8_t count, const std::vector<std::string>& names) {
  // The leading 0 holds the place of the length byte until the names are in and the size is known.
  Bytes reply = Join({{0, 'C'}, Number(namedPort), Number(first), Number(firstPort), {count}});
  for (const std::string& name : names) {
    reply.push_back(static_cast<std::uint8_t>(name.size()));
    reply.insert(reply.end(), name.begin(), name.end());
  }
  // The cast wraps for replies over 255 bytes: 277 is stored as 21. The oversized case can still
  // use this helper because ParseLocatorReply does not read the length byte.
  reply[0] = static_cast<std::uint8_t>(reply.size());
  return reply;
}

// A checksum list of count blocks whose bytes are all the block's index.
std::unique_ptr<ChecksumList> Checksums(std::size_t count) {
  auto list = std::make_unique<ChecksumList>();
  for (std::size_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 512> block;
    // A different fill for each block (up to 256 of them) gives each entry its own content, so
    // entries written in the wrong order show up.
    block.fill(static_cast<std::uint8_t>(i));
    EXPECT_TRUE(list->Append(WeakChecksum(block), Md4Checksum(block)));
  }
  return list;
}

TEST(ProtocolMessagesTest, LocatorRequestCarriesTheBrandCutTo250) {
  // Length 13 is the 8 letters plus the 5 bytes before them.
  EXPECT_EQ(BuildLocatorRequest("Coralbay"), Join({{13, 'C', 1, 0, 8}, Text("Coralbay")}));

  const std::string longBrand(300, 'x');
  const Bytes request = BuildLocatorRequest(longBrand);
  // An ASSERT, because the lines below index into the request and must not run on a shorter one.
  ASSERT_EQ(request.size(), 255u);
  EXPECT_EQ(request[0], 255);
  EXPECT_EQ(request[4], 250);
  EXPECT_EQ(Bytes(request.begin() + 5, request.end()), Text(longBrand.substr(0, 250)));
}

TEST(ProtocolMessagesTest, PackageRequestIsTheNameAfterLengthAndType) {
  EXPECT_EQ(BuildPackageRequest("Lobby"), Join({{7, 'C'}, Text("Lobby")}));
  // The 300 characters are cut to 253, which with length and type fills the largest message.
  EXPECT_EQ(BuildPackageRequest(std::string(300, 'p')).size(), 255u);
}

TEST(ProtocolMessagesTest, FileRequestForAFiveCharacterNameIs20Bytes) {
  const auto request = BuildFileRequest(0, 3, "a/b.x");
  ASSERT_TRUE(request);
  // 14 bytes of head, 5 of name and the zero byte make 20. The third number is 6 because it counts
  // the zero byte too.
  EXPECT_EQ(*request, Join({{20, 'F', 0, 0, 0, 0, 3, 0, 0, 0, 6, 0, 0, 0}, Text("a/b.x"), {0}}));

  const auto resumed = BuildFileRequest(0x01020304, 0, "n");
  ASSERT_TRUE(resumed);
  // An offset with four different bytes shows the byte order, which 0 or a repeated byte would
  // hide.
  EXPECT_EQ(*resumed, Join({{16, 'F', 4, 3, 2, 1, 0, 0, 0, 0, 2, 0, 0, 0}, Text("n"), {0}}));

  // The boundary from both sides: 14 + 240 + 1 = 255 still fits the length byte, and one character
  // more gives 256.
  EXPECT_EQ(BuildFileRequest(0, 0, std::string(240, 'n')).value().size(), 255u);
  EXPECT_FALSE(BuildFileRequest(0, 0, std::string(241, 'n')));
}

TEST(ProtocolMessagesTest, ChecksumMessagesHoldTwelveEntriesEach) {
  struct Case {
    std::size_t checksums;
    std::vector<std::size_t> lengths;  // of the messages, in order
  };
  // A message of n entries is 1 + 21 * n bytes long, so 3 entries give 64. The counts sit around
  // the limit of twelve: 12 fills one message, 13 opens a second, and 25 needs a third for its
  // last entry.
  const Case cases[] = {
      {0, {}}, {1, {22}}, {3, {64}}, {12, {253}}, {13, {253, 22}}, {25, {253, 253, 22}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checksums);
    const auto list = Checksums(c.checksums);
    const Bytes messages = BuildChecksumMessages(*list);
    std::size_t at = 0;
    for (std::size_t length : c.lengths) {
      // Keeps the read of the next length byte inside the buffer when fewer messages came out than
      // expected.
      ASSERT_LT(at, messages.size());
      EXPECT_EQ(messages[at], length);
      at += length;
    }
    // Catches surplus bytes after the last expected message. With no checksums the loop above does
    // not run, so this line alone demands an empty result.
    EXPECT_EQ(at, messages.size());
  }
}

TEST(ProtocolMessagesTest, ChecksumEntriesAreWeakSumThenDigestInBlockOrder) {
  const auto list = Checksums(13);
  const Bytes messages = BuildChecksumMessages(*list);
  std::size_t block = 0;
  // Offsets of three type letters: the first entry, the last one of the first message at 1 + 21 *
  // 11 = 232 (block 11), and the first one of the second message (block 12). The last is 254
  // because the first message takes 253 bytes and the second starts with its own length byte.
  for (std::size_t at : {std::size_t{1}, std::size_t{1 + 21 * 11}, std::size_t{254}}) {
    if (at == 254) block = 12;
    else if (at > 1) block = 11;
    const ChecksumPair& pair = *(list->begin() + static_cast<std::ptrdiff_t>(block));
    SCOPED_TRACE(block);
    EXPECT_EQ(messages[at], 'B');
    // Within an entry the weak sum takes bytes 1 to 4 and the digest bytes 5 to 20, after the type
    // letter at 0.
    EXPECT_EQ(Bytes(messages.begin() + at + 1, messages.begin() + at + 5), Number(pair.weak.value()));
    const Md4Digest digest = pair.strong.digest();
    EXPECT_EQ(Bytes(messages.begin() + at + 5, messages.begin() + at + 21), Bytes(digest.begin(), digest.end()));
  }
  // The parentheses around the list are needed: without them the macro would split its arguments
  // at the commas inside the braces.
  EXPECT_EQ(BuildChecksumEnd(), (Bytes{3, 'B', 0}));
}

// Every parser reduced to its status and consumed count.
struct Outcome {
  ParseStatus status;
  std::size_t consumed;
  bool operator==(const Outcome&) const = default;
};
using AnyParser = std::function<Outcome(const std::uint8_t*, std::size_t)>;

// Takes a plain function pointer so that T is deduced from the parser's own signature. The lambda
// keeps only that pointer, so the result can be copied and outlive this call.
template <typename T>
AnyParser Reduce(Parsed<T> (*parse)(const std::uint8_t*, std::size_t)) {
  return [parse](const std::uint8_t* data, std::size_t size) {
    const auto parsed = parse(data, size);
    return Outcome{parsed.status, parsed.consumed};
  };
}

// GoogleTest finds this by its name and argument type, and prints a failed comparison as status
// and count instead of raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << "{status " << static_cast<int>(outcome.status) << ", consumed " << outcome.consumed << "}";
}

TEST(ProtocolMessagesTest, ParsersFrameMessagesAndRejectImpossibleLengths) {
  constexpr auto kNeedMore = ParseStatus::kNeedMore;
  constexpr auto kBad = ParseStatus::kBad;
  constexpr auto kComplete = ParseStatus::kComplete;
  // Named objects, not temporaries in the table: Case holds references to them, and the loop below
  // recognizes the error parser by its address.
  const AnyParser locator = Reduce(ParseLocatorReply);
  const AnyParser error = Reduce(ParseErrorReply);
  const AnyParser package = Reduce(ParsePackageReply);
  const AnyParser entry = Reduce(ParseFileEntry);
  const AnyParser listEnd = Reduce(ParseFileListEnd);
  const AnyParser fileSize = Reduce(ParseFileSizeReply);
  const AnyParser block = Reduce(ParseDataBlockHeader);
  const Bytes digest(16, 0xAA);
  // 15 + 1 + 4 = 20 bytes. Dropping the last one in the table leaves a name that announces four
  // characters and has three.
  const Bytes oneName = LocatorReplyBytes(7, 0, 0, 1, {"host"});
  const Bytes noNames = LocatorReplyBytes(7, 1, 2, 0, {});
  struct Case {
    const char* what;
    const AnyParser& parse;
    Bytes bytes;
    Outcome expected;
  };
  // Many rows carry extra bytes behind the message to show that consumed stops at the message's
  // end. In the row without a zero byte the entry's 20 bytes end at 'b', and the zero behind them
  // must not be accepted. The list end row has 9 as its third byte, which shows that this byte is
  // not checked.
  const Case cases[] = {
      {"nothing at hand", package, {}, {kNeedMore, 0}},
      {"only a length byte", entry, {19}, {kNeedMore, 0}},
      {"another type letter", package, {8, 'F', 1, 0, 0, 0, 0, 0}, {kBad, 0}},
      {"locator head incomplete", locator, {15, 'C', 0, 0, 0}, {kNeedMore, 0}},
      {"locator reply without names", locator, LocatorReplyBytes(7, 1, 2, 0, {}), {kComplete, 15}},
      {"locator reply, name still arriving", locator,
       Bytes(oneName.begin(), oneName.end() - 1),
       {kNeedMore, 0}},
      {"locator reply, names beyond 255 bytes", locator,
       LocatorReplyBytes(7, 0, 0, 2, {std::string(200, 'a'), std::string(60, 'b')}), {kBad, 0}},
      {"locator reply ignores its length byte", locator,
       Join({{0}, Bytes(noNames.begin() + 1, noNames.end()), {9, 9}}),
       {kComplete, 15}},
      {"error reply of 3 bytes", error, {3, 'E', 1}, {kComplete, 3}},
      {"error reply glued to more bytes", error, {3, 'E', 1, 7}, {kComplete, 4}},
      {"error reply of 4 bytes", error, {4, 'E', 1, 0}, {kComplete, 4}},
      {"error reply still arriving", error, {3, 'E'}, {kNeedMore, 0}},
      {"error reply with length 2", error, {2, 'E', 1}, {kBad, 0}},
      {"package reply", package, {8, 'C', 1, 2, 0, 0, 0, 0, 3, 'F', 0}, {kComplete, 8}},
      {"package reply longer than 8", package, {9, 'C', 1, 2, 0, 0, 0, 0, 0}, {kComplete, 9}},
      {"package reply with length 7", package, {7, 'C', 1, 2, 0, 0, 0}, {kBad, 0}},
      {"package reply still arriving", package, {8, 'C', 1, 2, 0, 0, 0}, {kNeedMore, 0}},
      {"file entry", entry, Join({{20, 'F'}, digest, {'a', 0}}), {kComplete, 20}},
      {"file entry without its zero byte", entry, Join({{20, 'F'}, digest, {'a', 'b'}, {0}}), {kBad, 0}},
      {"file entry with length 0", entry, Join({{0, 'F'}, digest, {0}}), {kBad, 0}},
      {"file entry with length 18", entry, Join({{18, 'F'}, digest, {0}}), {kBad, 0}},
      {"file list end", listEnd, {3, 'F', 9, 20, 'F'}, {kComplete, 3}},
      {"file list end still arriving", listEnd, {3, 'F'}, {kNeedMore, 0}},
      {"file list end with length 2", listEnd, {2, 'F', 0}, {kBad, 0}},
      {"a file entry is no list end", listEnd, Join({{20, 'F'}, digest, {'a', 0}}), {kBad, 0}},
      {"file size reply", fileSize, {6, 'S', 1, 0, 0, 0, 7}, {kComplete, 6}},
      {"file size reply with length 0", fileSize, {0, 'S', 1, 0, 0, 0}, {kComplete, 6}},
      {"file size reply with length 200", fileSize, {200, 'S', 1, 0, 0, 0}, {kComplete, 6}},
      {"file size reply still arriving", fileSize, {6, 'S', 1, 0, 0}, {kNeedMore, 0}},
      {"data block without payload", block, {7, 'B', 'R', 0, 0, 0, 0}, {kComplete, 7}},
      {"data block with payload", block, {9, 'B', 'R', 0, 0, 0, 0, 1, 2, 6}, {kComplete, 9}},
      {"data block still arriving", block, {9, 'B', 'R', 0, 0, 0, 0, 1}, {kNeedMore, 0}},
      {"data block with length 6", block, {6, 'B', 'R', 0, 0, 0}, {kBad, 0}},
      {"data block with length 0", block, {0, 'B'}, {kBad, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-size copy, so a read past the bytes at hand is caught by the sanitizers.
    const auto exact = std::make_unique<std::uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(c.parse(exact.get(), c.bytes.size()), c.expected);
    if (c.expected.status == kComplete) {
      // Every shorter start of the message waits (an error reply takes all at hand).
      const std::size_t whole = &c.parse == &error ? 3 : c.expected.consumed;
      // Begins at 0, so the empty start and the lone length byte are covered for each parser that
      // has a complete row.
      for (std::size_t prefix = 0; prefix < whole; ++prefix) {
        SCOPED_TRACE(prefix);
        EXPECT_EQ(c.parse(exact.get(), prefix).status, kNeedMore);
      }
    }
  }
}

TEST(ProtocolMessagesTest, LocatorReplyReadsTheNamesThatFitTheCasinoList) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> names;
  };
  // One character over the look-up limit of 59.
  const std::string sixty = "h" + std::string(59, 'x');
  // A first address other than 0 takes one of the four slots, so three of five names are read,
  // against four when it is 0. In the 60-character row, "next" is found only if the parser skips
  // the full length: a skip of 59 would land on an 'x' and take it for a length of 120.
  const Case cases[] = {
      {"first address 0, two names", LocatorReplyBytes(9000, 0, 0, 2, {"10.0.0.1", "10.0.0.2"}),
       {"10.0.0.1", "10.0.0.2"}},
      {"first address and five names", LocatorReplyBytes(9000, 0x7F000001, 8000, 5, {"a", "b", "c", "d", "e"}),
       {"a", "b", "c"}},
      {"first address 0 and five names", LocatorReplyBytes(9000, 0, 0, 5, {"a", "b", "c", "d", "e"}),
       {"a", "b", "c", "d"}},
      {"a 60-character name, then another", LocatorReplyBytes(9000, 0, 0, 2, {sixty, "next"}),
       {sixty.substr(0, 59), "next"}},
      {"count 0", LocatorReplyBytes(9000, 0, 0, 0, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto parsed = ParseLocatorReply(c.bytes.data(), c.bytes.size());
    ASSERT_TRUE(parsed.complete());
    EXPECT_EQ(parsed.value.namedPort, 9000u);
    EXPECT_EQ(parsed.value.names, c.names);
  }
  // Different values in the three numbers reveal fields that are swapped as well as bytes read in
  // the wrong order.
  const Bytes fixed = LocatorReplyBytes(0x01020304, 0x0A000001, 0x0000BEEF, 0, {});
  const auto parsed = ParseLocatorReply(fixed.data(), fixed.size());
  ASSERT_TRUE(parsed.complete());
  EXPECT_EQ(parsed.value.namedPort, 0x01020304u);
  EXPECT_EQ(parsed.value.firstAddress, 0x0A000001u);
  EXPECT_EQ(parsed.value.firstPort, 0xBEEFu);
  EXPECT_EQ(parsed.value.namedCount, 0);
}

TEST(ProtocolMessagesTest, ParsersReadTheirFields) {
  // The size bytes 0x10 to 0x40 arrive lowest first and must read as 0x40302010.
  const Bytes reply = {8, 'C', 1, 3, 0x10, 0x20, 0x30, 0x40};
  const auto package = ParsePackageReply(reply.data(), reply.size());
  ASSERT_TRUE(package.complete());
  EXPECT_EQ(package.value.protocolLevel, 1);
  EXPECT_EQ(package.value.fileCount, 3);
  EXPECT_EQ(package.value.totalSize, 0x40302010u);

  Bytes digest(16);
  // Digest bytes 1 to 16 are all different, so a copy that starts one byte early or late fails the
  // comparison.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i + 1);
  // 18 bytes before the name, 7 of name and the zero byte: 26. The backslash must come through
  // unchanged.
  const Bytes entryBytes = Join({{26, 'F'}, digest, Text("dir\\a.b"), {0}});
  const auto entry = ParseFileEntry(entryBytes.data(), entryBytes.size());
  ASSERT_TRUE(entry.complete());
  EXPECT_EQ(Bytes(entry.value.digest.begin(), entry.value.digest.end()), digest);
  EXPECT_EQ(entry.value.name, "dir\\a.b");
  // Here the zero byte comes before the message's end: 18 + 2 + 1 + 4 = 25. The name stops at the
  // zero and the four letters behind it are dropped.
  const Bytes early = Join({{25, 'F'}, digest, Text("ab"), {0}, Text("cdef")});
  EXPECT_EQ(ParseFileEntry(early.data(), early.size()).value.name, "ab");

  // The largest value must stay unsigned, unlike the block reference below.
  const Bytes size = {6, 'S', 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ParseFileSizeReply(size.data(), size.size()).value, 0xFFFFFFFFu);

  // The same kind of bytes read as signed: FE FF FF FF is -2. The payload length is 10 - 7 = 3.
  const Bytes block = {10, 'B', 'S', 0xFE, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  const auto header = ParseDataBlockHeader(block.data(), block.size());
  ASSERT_TRUE(header.complete());
  EXPECT_EQ(header.value.kind, kBlockSplitFirstHalf);
  EXPECT_EQ(header.value.blockReference, -2);
  EXPECT_EQ(header.value.payloadLength, 3u);
  // Both low bytes are in use: 5 + 1 * 256 = 0x105.
  const Bytes reference = {7, 'B', 'C', 5, 1, 0, 0};
  EXPECT_EQ(ParseDataBlockHeader(reference.data(), reference.size()).value.blockReference, 0x105);

  const Bytes exact = {3, 'E', 0xAB};
  EXPECT_EQ(ParseErrorReply(exact.data(), exact.size()).value, std::optional<std::uint8_t>(0xAB));
  // One byte more than the message, even a zero, is enough to lose the code.
  const Bytes glued = {3, 'E', 0xAB, 0};
  EXPECT_EQ(ParseErrorReply(glued.data(), glued.size()).value, std::nullopt);
}

TEST(ProtocolMessagesTest, ErrorTablesGiveTextAndOutcome) {
  struct Case {
    std::optional<std::uint8_t> code;
    const char* locatorText;
    bool locatorFinal;
    const char* packageText;
    bool packageFinal;
  };
  // Each row gives one code to both servers, since the same number means different things to them.
  // The codes cover each listed case and its neighbours, such as 15 and 20 around the package
  // server's 16 to 19. Codes below 16 also show that the hexadecimal number keeps its leading
  // zero.
  const Case cases[] = {
      {0, "Unrecognized server error (00)", false, "The package server is currently unavailable.", false},
      {1, "Could not find casino address.", true, "The package server is currently unavailable.", false},
      {2, "Error in data sent to server.", false, "The package was not found.", true},
      {3, "Error received from server.", false, "Unrecognized server error (03)", false},
      {4, "Error sending data to server.", true, "Unrecognized server error (04)", false},
      {5, "Unrecognized server error (05)", false, "Unrecognized server error (05)", false},
      {15, "Unrecognized server error (0f)", false, "Unrecognized server error (0f)", false},
      {16, "Unrecognized server error (10)", false, "There was a problem transfering the package.", false},
      {17, "Unrecognized server error (11)", false, "There was a problem transfering the package.", false},
      {18, "Unrecognized server error (12)", false, "The package was not found.", true},
      {19, "Unrecognized server error (13)", false, "There was a problem transfering the package.", false},
      {20, "Unrecognized server error (14)", false, "Unrecognized server error (14)", false},
      {0xAB, "Unrecognized server error (ab)", false, "Unrecognized server error (ab)", false},
      {0xFF, "Unrecognized server error (ff)", false, "Unrecognized server error (ff)", false},
      {std::nullopt, "Unrecognized server error.", false, "Unrecognized server error.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code ? std::to_string(*c.code) : "not 3 bytes");
    const ServerError locator = LocatorError(c.code);
    EXPECT_EQ(locator.text, c.locatorText);
    EXPECT_EQ(locator.final, c.locatorFinal);
    // An empty optional compares unequal to 3, so the row without a code expects true here as
    // well.
    EXPECT_EQ(locator.setsErrorState, c.code != 3);
    const ServerError package = PackageServerError(c.code);
    EXPECT_EQ(package.text, c.packageText);
    EXPECT_EQ(package.final, c.packageFinal);
    // Holds for each row: no package server code in the table lets the client keep taking data.
    EXPECT_TRUE(package.setsErrorState);
  }
}

}  // namespace
}  // namespace install
