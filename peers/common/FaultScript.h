#pragma once

// Fault scripts: how a peer misbehaves on purpose, so the installer's
// handling of broken, slow and hostile servers can be tried against the real
// servers. The locator and the package server read the same format, from a
// file (--faults FILE) or one rule at a time (--fault RULE).
//
// One rule per line; blank lines and text after '#' are ignored:
//
//   CONNECTIONS FAULT [ARGUMENTS]
//
// CONNECTIONS picks the clients the rule applies to, counted in the order the
// server accepted them from 1: "*" (all), "N", "N-M" or "N-" (N and later).
// When several rules name the same fault for a connection, the first wins
// (hostile names add up); different faults combine.
//
// Faults of both servers:
//   error CODE        the first request is answered with the error reply
//                     (3, 'E', CODE) instead of its reply; CODE 0-255,
//                     decimal or 0xHH
//   silence           requests are read and never answered
//   close             the connection is closed as soon as it is accepted
//   garbage HEX...    the first reply is replaced by these bytes, written
//                     as hex pairs ("04 45 01 00" or "04450100")
//   random COUNT [SEED]  the first reply is replaced by COUNT (1-65536)
//                     pseudo-random bytes; SEED (default: the connection's
//                     number) makes them repeatable
//   split SIZE PAUSE  every write carries at most SIZE bytes (1-65536) and
//                     waits PAUSE after it
//   glue HEX...       these bytes follow the first reply in the same write
//   slow PAUSE        every reply waits PAUSE before it is sent
// Faults of the package server only:
//   level0            the package reply announces protocol level 0
//   stall BYTES       after BYTES bytes of data blocks the server sends
//                     nothing more but keeps the connection open
//   close-mid-file BYTES  after BYTES bytes of data blocks the server closes
//   wrong-digest [NAME]   the file entry of NAME (of every file when no NAME
//                     is given) carries a wrong MD4 digest
//   hostile-name NAME the file list gets one more entry, NAME (the rest of
//                     the line; \xHH writes any byte, \\ a backslash),
//                     counted in the package reply and served as a short
//                     text file when asked for
//   bad-reference [BLOCKS]  the first data block of every file refers to
//                     the block BLOCKS (default 0) past the end of the
//                     client's installed copy
//   random-size COUNT [SEED]  the first file size reply is replaced by COUNT
//                     pseudo-random bytes, and nothing follows
//   random-data COUNT [SEED]  the data blocks of the first file asked for
//                     are replaced by COUNT pseudo-random bytes, and nothing
//                     follows
//   endless           every file's data blocks are empty raw blocks (no
//                     bytes, no reference) without end
//   undecodable       every file's data is one compressed piece the
//                     installer cannot decode, and nothing follows
//
// A PAUSE is a whole number with "ms" or "s" (at most 600 s). Example:
//
//   1 error 3          # the first client is told "Error received from server."
//   2-3 split 1 20ms   # the next two get their replies byte by byte
//   * slow 2s          # every reply is late

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

// Which faults a server understands.
enum class FaultSet { Locator, PackageServer };

// The faults that hit one connection, merged from every rule naming it.
struct ConnectionFaults {
  std::optional<std::uint8_t> error;               // error reply instead of the first reply
  bool silence = false;                            // never answer
  bool close = false;                              // close on accept
  std::optional<std::vector<std::uint8_t>> replacement;  // garbage or random bytes instead of the first reply
  std::vector<std::uint8_t> glue;                  // extra bytes after the first reply
  std::size_t splitSize = 0;                       // 0: writes of any size
  std::chrono::milliseconds splitPause{0};
  std::chrono::milliseconds slow{0};               // delay before every reply
  bool level0 = false;                             // protocol level 0 in the package reply
  std::optional<std::uint64_t> stallAfter;         // data-block bytes before going silent
  std::optional<std::uint64_t> closeAfter;         // data-block bytes before closing
  std::optional<std::string> wrongDigest;          // file whose digest is wrong; "" every file
  std::vector<std::string> hostileNames;           // extra file entries
  std::optional<std::uint32_t> badReference;       // blocks past the installed copy the first reference points
  std::optional<std::vector<std::uint8_t>> sizeReplacement;  // random bytes instead of the first size reply
  std::optional<std::vector<std::uint8_t>> dataReplacement;  // random bytes instead of the first file's blocks
  bool endless = false;                            // empty data blocks without end
  bool undecodable = false;                        // a compressed piece that cannot be decoded

  bool operator==(const ConnectionFaults&) const = default;
};

class FaultScript {
 public:
  FaultScript() = default;

  // Parses a whole script. On failure returns none and sets *error to
  // "line N: what is wrong".
  static std::optional<FaultScript> Parse(std::string_view text, FaultSet accepted, std::string* error);

  // Reads and parses the script in the file at path.
  static std::optional<FaultScript> Load(const std::string& path, FaultSet accepted, std::string* error);

  // Adds one rule, a line of the format. False with a reason when it is not
  // one; the script is then unchanged.
  bool AddRule(std::string_view line, FaultSet accepted, std::string* error);

  // The faults for the connection accepted as number `connection` (from 1).
  ConnectionFaults For(std::uint64_t connection) const;

  bool empty() const { return rules_.empty(); }

 private:
  // One rule: a range of connections and the faults it sets.
  struct Rule {
    std::uint64_t first;
    std::uint64_t last;
    std::string fault;                   // the fault's name
    ConnectionFaults effect;             // only the fault's own field is set
    std::optional<std::uint64_t> seed;   // random, random-size, random-data: the seed given
    std::size_t randomCount = 0;         // random, random-size, random-data: bytes to make
  };

  std::vector<Rule> rules_;  // in script order
};

// Pseudo-random bytes, the same for the same seed.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint64_t seed);

}  // namespace peers
