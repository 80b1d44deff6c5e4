/*
 * Turns a credit and its texts into one tagged line and back. MakeSaveRecord stores the credit
 * beside two check texts computed from it, and ReadSaveCredit computes both again from the credit
 * it parsed and compares them as text. Every reader goes through ReadSaveField, which finds values
 * by position and ignores the tag words.
 */
#include "velora/saves/SaveCreditCodePas.h"

#include <charconv>
#include <optional>

namespace SaveCodec {
namespace {

// Evaluated at compile time by the assertion below: sixteen images within 0 to F and none repeated
// means that each digit is hit exactly once.
constexpr bool IsPermutation(const std::array<std::uint8_t, 16>& table) {
  std::array<bool, 16> seen{};
  for (const std::uint8_t image : table) {
    if (image > 0xF || seen[image]) return false;
    seen[image] = true;
  }
  return true;
}
static_assert(IsPermutation(Data2DigitTable),
              "DATA2 needs a one-to-one table of the hexadecimal digits");

template <typename Number>
std::string ToText(Number value, int base) {
  // 32 bits need at most 10 decimal digits, so the conversion cannot run out of room. No
  // terminator is written, which is why the text's length comes from result.ptr.
  std::array<char, 24> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, base);
  std::string text(buffer.data(), result.ptr);
  // std::to_chars writes lower-case letters, but DATA3 is stored and compared in upper case.
  if (base == 16) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

// An unsigned decimal number of at most 32 bits, digits only.
std::optional<std::uint32_t> ParseCredit(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  // Parsing stops quietly at the first non-digit, so the end position is checked as well: "2000 "
  // yields 2000 but leaves a blank and is refused.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string ComputeData2(std::uint32_t credit) {
  // Mapping each hexadecimal digit in place is the same as rewriting the text
  // and reading it back: eight digits of four bits always fit 32 bits.
  std::uint32_t scrambled = 0;
  int shift = 0;
  // The body runs at least once, so that a credit of 0 still gives its digit 7. For 1800,
  // hexadecimal 708, the steps add 1, 70 and F00, making F71 or 3953.
  do {
    scrambled |= std::uint32_t{Data2DigitTable[credit & 0xF]} << shift;
    credit >>= 4;
    shift += 4;
  } while (credit != 0);
  return ToText(scrambled, 10);
}

std::string ComputeData3(std::uint32_t credit) {
  const std::string digits = ToText(credit, 10);
  const unsigned n = static_cast<unsigned>(digits.size());
  unsigned s = 0;
  // For 1800 the digits sum to 9, so 4, 9 and 36 join to 4936, which is 1348 in hexadecimal.
  for (const char d : digits) s += static_cast<unsigned>(d - '0');
  // At most "10" "90" "900": seven digits, well inside 32 bits.
  const std::string joined = ToText(n, 10) + ToText(s, 10) + ToText(n * s, 10);
  std::uint32_t number = 0;
  std::from_chars(joined.data(), joined.data() + joined.size(), number, 10);
  return ToText(number, 16);
}

std::string MakeSaveRecord(std::uint32_t credit, std::string_view name,
                           std::string_view date, std::string_view time) {
  std::string line;
  line.reserve(80 + name.size() + date.size() + time.size());
  line += "#PLAYER$";
  line += name;
  line += "$#DATE$";
  line += date;
  line += "$#TIME$";
  line += time;
  line += "$";
  line += "#DATA1$";
  line += ToText(credit, 10);
  line += "$#DATA2$";
  line += ComputeData2(credit);
  line += "$#DATA3$";
  line += ComputeData3(credit);
  line += "$";
  return line;
}

std::string ReadSaveField(std::string_view line, int k) {
  int hashes = 0;
  bool inside = false;
  std::string value;
  for (const char c : line) {
    if (c == '#') ++hashes;
    if (c == '$') inside = !inside;
    // The opening '$' has already switched `inside` on and is collected, while the closing one has
    // switched it off and is not.
    if (hashes == k && inside) value += c;
  }
  // The value starts with the '$' that opened it.
  if (!value.empty()) value.erase(0, 1);
  return value;
}

std::string ReadSaveName(std::string_view line) { return ReadSaveField(line, 1); }

std::uint32_t ReadSaveCredit(std::string_view line) {
  const std::optional<std::uint32_t> credit = ParseCredit(ReadSaveField(line, 4));
  if (!credit) return 0;
  if (ReadSaveField(line, 5) != ComputeData2(*credit)) return 0;
  if (ReadSaveField(line, 6) != ComputeData3(*credit)) return 0;
  return *credit;
}

std::string MakeSaveListEntry(std::string_view line) {
  return ReadSaveField(line, 1) + " [" + ReadSaveField(line, 4) + "]";
}

}  // namespace SaveCodec
