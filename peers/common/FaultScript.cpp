/*
 * Turns a text script into the set of faults that one connection must show. Load reads a file and
 * passes its text to Parse, which hands each line with content to AddRule, and that checks the
 * line and appends a Rule to rules_. For folds the rules covering a connection number into one
 * ConnectionFaults, with the order of rules_ deciding between rivals. Random bytes are made there
 * and not while parsing, because their default seed is the connection number. Failures travel up
 * as false or an empty optional plus a text in *error, which Parse and Load prefix with the line
 * and the path.
 */
#include "peers/common/FaultScript.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace peers {

namespace {

// Bounds both the random COUNT and the split SIZE. The messages in AddRule spell the number out,
// so change them together.
constexpr std::size_t kMaxReplacement = 65536;
constexpr std::size_t kMaxHexBytes = 4096;
constexpr std::size_t kMaxName = 236;  // the longest name a file entry carries
constexpr std::chrono::milliseconds kMaxPause = std::chrono::seconds(600);
constexpr std::size_t kMaxScript = 1 << 20;

// Counting '\r' as blank lets scripts with CRLF line ends parse, since Parse splits at '\n' alone.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the first blank-separated word of text.
std::string_view NextWord(std::string_view& text) {
  text = Trim(text);
  std::size_t end = 0;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  // Trimming again leaves text at the next word, so AddRule can take the remainder as the
  // arguments without leading blanks.
  text = Trim(text);
  return word;
}

// The words are views into the caller's text and must not outlive it.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!(text = Trim(text)).empty()) words.push_back(NextWord(text));
  return words;
}

// Accepts decimal or 0x-prefixed digits up to limit inclusive, so "0x1F" gives 31. A sign is
// refused, because from_chars takes none for an unsigned type.
std::optional<std::uint64_t> Number(std::string_view text, std::uint64_t limit) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "12ab". The status covers values too large for 64 bits.
  if (status != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> Pause(std::string_view text) {
  std::uint64_t scale = 0;
  // "ms" has to be tested before "s": "20ms" ends in both, and the other order would leave "20m"
  // as the number.
  if (text.ends_with("ms")) {
    scale = 1;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    scale = 1000;
    text.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  if (text.starts_with("0x")) return std::nullopt;
  // Dividing the limit by the scale keeps the later product within kMaxPause. For seconds it is
  // 600000 / 1000 = 600, so "600s" passes and "601s" fails.
  const auto value = Number(text, static_cast<std::uint64_t>(kMaxPause.count()) / scale);
  if (!value) return std::nullopt;
  return std::chrono::milliseconds(*value * scale);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs may be run together but not split across words: "04 45" and "0445" give the same two
// bytes, "044 5" fails.
std::optional<std::vector<std::uint8_t>> HexBytes(const std::vector<std::string_view>& words) {
  std::vector<std::uint8_t> bytes;
  for (const std::string_view word : words) {
    if (word.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < word.size(); i += 2) {
      const int high = HexDigit(word[i]);
      const int low = HexDigit(word[i + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
  }
  if (bytes.empty() || bytes.size() > kMaxHexBytes) return std::nullopt;
  return bytes;
}

// The rest of a hostile-name line with its escapes resolved.
std::optional<std::string> Unescape(std::string_view text) {
  std::string name;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      name += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '\\') {
      name += '\\';
      ++i;
    } else if (i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 && HexDigit(text[i + 3]) >= 0) {
      name += static_cast<char>(HexDigit(text[i + 2]) << 4 | HexDigit(text[i + 3]));
      // Together with the loop's own step this passes the four characters of the escape. In
      // "a\x41b", i goes from 1 to 4 and then to 5, the 'b'.
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  // The length is checked after the escapes are resolved, so \x41 counts as one byte.
  if (name.empty() || name.size() > kMaxName) return std::nullopt;
  return name;
}

// Returns false so that callers can report and leave in one statement; error must not be null.
bool Fail(std::string* error, std::string text) {
  *error = std::move(text);
  return false;
}

}  // namespace

// Each 64-bit step yields up to eight bytes, so with one seed a shorter result is the beginning of
// a longer one.
std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint64_t seed) {
  // splitmix64: small, fast and the same everywhere.
  std::vector<std::uint8_t> bytes(count);
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; i += 8) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    // Shifting takes the low byte first whatever the machine's byte order. The min cuts the last
    // group: with count 10, the second round writes bytes 8 and 9.
    for (std::size_t j = i; j < std::min(count, i + 8); ++j) bytes[j] = static_cast<std::uint8_t>(z >> (8 * (j - i)));
  }
  return bytes;
}

// Fills a local Rule and appends it after the last check, which is how a refused line leaves
// rules_ untouched.
bool FaultScript::AddRule(std::string_view line, FaultSet accepted, std::string* error) {
  // The cut happens before any escape is read, so a hostile name holding '#' must write it as
  // \x23.
  std::string_view rest = line.substr(0, line.find('#'));
  const std::string_view range = NextWord(rest);
  Rule rule;
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  if (range == "*") {
    rule.first = 1;
    rule.last = kLast;
  } else {
    const std::size_t dash = range.find('-');
    const auto first = Number(range.substr(0, dash), kLast);
    // Without a dash the range is a single connection: "5" gives first and last 5.
    std::optional<std::uint64_t> last = first;
    if (dash != std::string_view::npos) {
      // A dash at the end leaves the range open, so "3-" runs from 3 to kLast while "3-7" stops at
      // 7.
      last = dash + 1 == range.size() ? std::optional<std::uint64_t>(kLast) : Number(range.substr(dash + 1), kLast);
    }
    // Connections count from 1, so 0 is refused, as is a reversed range like "7-3". The optionals
    // are tested before they are read.
    if (!first || !last || *first == 0 || *last < *first) {
      return Fail(error, "expected the connections (*, N, N-M or N-) before the fault, not \"" + std::string(range) + "\"");
    }
    rule.first = *first;
    rule.last = *last;
  }

  rule.fault = std::string(NextWord(rest));
  // Kept unsplit for hostile-name, whose argument may contain blanks; the other faults use words.
  const std::string_view arguments = rest;
  const std::vector<std::string_view> words = Words(arguments);
  ConnectionFaults& effect = rule.effect;
  const auto wantArguments = [&](std::size_t least, std::size_t most, const char* usage) {
    if (words.size() < least || words.size() > most) return Fail(error, "usage: " + std::string(usage));
    return true;
  };
  const std::string& fault = rule.fault;
  // A new fault for the package server needs its name here as well as a branch below, or the
  // locator would accept it too.
  const bool packageOnly = fault == "level0" || fault == "stall" || fault == "close-mid-file" ||
                           fault == "wrong-digest" || fault == "hostile-name" || fault == "bad-reference" ||
                           fault == "random-size" || fault == "random-data" || fault == "endless" ||
                           fault == "undecodable";
  if (packageOnly && accepted != FaultSet::PackageServer) {
    return Fail(error, "\"" + fault + "\" is a fault of the package server only");
  }

  if (fault == "error") {
    if (!wantArguments(1, 1, "error CODE")) return false;
    const auto code = Number(words[0], 255);
    if (!code) return Fail(error, "error: CODE must be 0-255");
    effect.error = static_cast<std::uint8_t>(*code);
  } else if (fault == "silence") {
    if (!wantArguments(0, 0, "silence")) return false;
    effect.silence = true;
  } else if (fault == "close") {
    if (!wantArguments(0, 0, "close")) return false;
    effect.close = true;
  } else if (fault == "garbage" || fault == "glue") {
    // HexBytes refuses an empty list, so no word count is checked. The conditional below evaluates
    // one arm, so glue does not create an empty replacement.
    auto bytes = HexBytes(words);
    if (!bytes) return Fail(error, fault + ": expected 1 to 4096 bytes as hex pairs");
    (fault == "glue" ? effect.glue : effect.replacement.emplace()) = std::move(*bytes);
  } else if (fault == "random" || fault == "random-size" || fault == "random-data") {
    if (!wantArguments(1, 2, "random COUNT [SEED] / random-size COUNT [SEED] / random-data COUNT [SEED]")) return false;
    const auto count = Number(words[0], kMaxReplacement);
    if (!count || *count == 0) return Fail(error, fault + ": COUNT must be 1-65536");
    // The count and seed are stored for For to use. The emplace below sets an empty vector, not
    // the final bytes.
    rule.randomCount = *count;
    if (words.size() == 2) {
      rule.seed = Number(words[1], kLast);
      if (!rule.seed) return Fail(error, fault + ": SEED must be a number");
    }
    (fault == "random" ? effect.replacement : fault == "random-size" ? effect.sizeReplacement : effect.dataReplacement)
        .emplace();
  } else if (fault == "split") {
    if (!wantArguments(2, 2, "split SIZE PAUSE")) return false;
    const auto size = Number(words[0], kMaxReplacement);
    const auto pause = Pause(words[1]);
    if (!size || *size == 0) return Fail(error, "split: SIZE must be 1-65536");
    if (!pause) return Fail(error, "split: PAUSE must be like 20ms or 2s (at most 600 s)");
    // SIZE is at least 1 here, which lets For read a splitSize of 0 as no split.
    effect.splitSize = *size;
    effect.splitPause = *pause;
  } else if (fault == "slow") {
    if (!wantArguments(1, 1, "slow PAUSE")) return false;
    const auto pause = Pause(words[0]);
    if (!pause) return Fail(error, "slow: PAUSE must be like 20ms or 2s (at most 600 s)");
    // "slow 0ms" is accepted and still claims the fault in For, so placed first for connection 1
    // it exempts that client from a later "* slow 2s".
    effect.slow = *pause;
  } else if (fault == "level0") {
    if (!wantArguments(0, 0, "level0")) return false;
    effect.level0 = true;
  } else if (fault == "stall" || fault == "close-mid-file") {
    if (!wantArguments(1, 1, "stall BYTES / close-mid-file BYTES")) return false;
    const auto bytes = Number(words[0], kLast);
    if (!bytes) return Fail(error, fault + ": BYTES must be a number");
    (fault == "stall" ? effect.stallAfter : effect.closeAfter) = *bytes;
  } else if (fault == "wrong-digest") {
    if (!wantArguments(0, 1, "wrong-digest [NAME]")) return false;
    // The optional is set even without NAME, so a bare wrong-digest stays distinct from having no
    // such rule.
    effect.wrongDigest = words.empty() ? std::string() : std::string(words[0]);
  } else if (fault == "hostile-name") {
    auto name = Unescape(arguments);
    if (!name) return Fail(error, "hostile-name: NAME must be 1-236 bytes (\\xHH and \\\\ escapes)");
    effect.hostileNames.push_back(std::move(*name));
  } else if (fault == "bad-reference") {
    if (!wantArguments(0, 1, "bad-reference [BLOCKS]")) return false;
    // The limit keeps the value within 31 bits, so the cast to 32 bits loses nothing.
    const auto blocks = words.empty() ? std::optional<std::uint64_t>(0) : Number(words[0], 0x7FFFFFFF);
    if (!blocks) return Fail(error, "bad-reference: BLOCKS must be 0-2147483647");
    effect.badReference = static_cast<std::uint32_t>(*blocks);
  } else if (fault == "endless" || fault == "undecodable") {
    if (!wantArguments(0, 0, fault == "endless" ? "endless" : "undecodable")) return false;
    (fault == "endless" ? effect.endless : effect.undecodable) = true;
  } else if (fault.empty()) {
    return Fail(error, "expected a fault after the connections");
  } else {
    return Fail(error, "unknown fault \"" + fault + "\"");
  }
  rules_.push_back(std::move(rule));
  return true;
}

// The first bad line ends the parse, and the rules gathered before it are dropped with the local
// script.
std::optional<FaultScript> FaultScript::Parse(std::string_view text, FaultSet accepted, std::string* error) {
  FaultScript script;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before blank lines are skipped, so the number in a message matches the line in the
    // file.
    ++number;
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The min covers a last line without '\n': for "ab", end is 2 and removing 3 characters would
    // run past the view.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (Trim(line.substr(0, line.find('#'))).empty()) continue;
    std::string reason;
    if (!script.AddRule(line, accepted, &reason)) {
      *error = "line " + std::to_string(number) + ": " + reason;
      return std::nullopt;
    }
  }
  return script;
}

std::optional<FaultScript> FaultScript::Load(const std::string& path, FaultSet accepted, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  // One byte more than the limit is requested, so a file of exactly 1 MiB passes and a longer one
  // shows itself without being read whole.
  std::string text(kMaxScript + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, so the byte count tells how
  // much arrived.
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kMaxScript) {
    *error = path + ": longer than 1 MiB";
    return std::nullopt;
  }
  auto script = Parse(text, accepted, error);
  if (!script) *error = path + ": " + *error;
  return script;
}

ConnectionFaults FaultScript::For(std::uint64_t connection) const {
  ConnectionFaults faults;
  std::set<std::string> seen;
  for (const Rule& rule : rules_) {
    if (connection < rule.first || connection > rule.last) continue;
    const ConnectionFaults& e = rule.effect;
    // Handled before the seen check, so names from several rules add up in script order.
    if (rule.fault == "hostile-name") {
      faults.hostileNames.insert(faults.hostileNames.end(), e.hostileNames.begin(), e.hostileNames.end());
      continue;
    }
    // garbage and random both replace the first reply: one of them counts.
    const std::string kind = rule.fault == "random" ? "garbage" : rule.fault;
    // The first rule of a kind claims it. With "1 error 3" before "* error 5", connection 1 gets 3
    // and connection 2 gets 5.
    if (!seen.insert(kind).second) continue;
    // Without a seed, connection 7 gets the bytes of seed 7 on every run, and other connections
    // get their own.
    const auto random = [&] { return RandomBytes(rule.randomCount, rule.seed.value_or(connection)); };
    // The random kinds are tested before e.replacement, because a random rule holds an empty
    // vector there that would otherwise be copied as the reply.
    if (rule.fault == "random") {
      faults.replacement = random();
    } else if (rule.fault == "random-size") {
      faults.sizeReplacement = random();
    } else if (rule.fault == "random-data") {
      faults.dataReplacement = random();
    } else if (e.replacement) {
      faults.replacement = e.replacement;
    }
    // From here a field is copied only when this rule set it, so a rule of another kind does not
    // wipe what an earlier one put in.
    if (e.error) faults.error = e.error;
    faults.silence |= e.silence;
    faults.close |= e.close;
    if (!e.glue.empty()) faults.glue = e.glue;
    // Size and pause are taken together, so they come from the same rule.
    if (e.splitSize > 0) {
      faults.splitSize = e.splitSize;
      faults.splitPause = e.splitPause;
    }
    if (e.slow.count() > 0) faults.slow = e.slow;
    faults.level0 |= e.level0;
    if (e.stallAfter) faults.stallAfter = e.stallAfter;
    if (e.closeAfter) faults.closeAfter = e.closeAfter;
    if (e.wrongDigest) faults.wrongDigest = e.wrongDigest;
    if (e.badReference) faults.badReference = e.badReference;
    faults.endless |= e.endless;
    faults.undecodable |= e.undecodable;
  }
  return faults;
}

}  // namespace peers
