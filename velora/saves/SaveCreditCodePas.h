#ifndef VELORA_SAVES_SAVECREDITCODEPAS_H_
#define VELORA_SAVES_SAVECREDITCODEPAS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The save-record codec: builds and reads the single line that stores one
// named save of a credit total. A record is six tagged fields,
//
//   #PLAYER$name$#DATE$date$#TIME$time$#DATA1$credit$#DATA2$check$#DATA3$check$
//
// where the two check numbers are derived from the credit so that a credit
// edited by hand no longer loads. All text is Windows-1252, one byte per
// character. Every routine is stateless and free of side effects.
namespace SaveCodec {

// How DATA2 scrambles the credit: hexadecimal digit d of the credit becomes
// digit Data2DigitTable[d]. Any one-to-one table would do, but files written
// under one table validate only under the same one, so it never changes.
//   digit  0 1 2 3 4 5 6 7 8 9 A B C D E F
//   image  7 C 3 E 0 A 5 F 1 D 8 2 B 6 9 4
inline constexpr std::array<std::uint8_t, 16> Data2DigitTable = {
    0x7, 0xC, 0x3, 0xE, 0x0, 0xA, 0x5, 0xF, 0x1, 0xD, 0x8, 0x2, 0xB, 0x6, 0x9, 0x4};

// First check number: the credit in hexadecimal, each digit replaced through
// Data2DigitTable, read back as hexadecimal and written in decimal.
// 2000 (7D0) gives F67, that is "3943".
std::string ComputeData2(std::uint32_t credit);

// Second check number: with n the count of decimal digits of the credit and
// s their sum, the decimal text n, s, n*s run together, read as a number and
// written in upper-case hexadecimal. 2000 gives 428, that is "1AC".
std::string ComputeData3(std::uint32_t credit);

// The record line of a save, without line end. `name`, `date` and `time` must
// hold no '#' or '$' (the caller strips them).
std::string MakeSaveRecord(std::uint32_t credit, std::string_view name,
                           std::string_view date, std::string_view time);

// The value of field k (1 to 6) of a record, found by counting '#' characters
// and toggling on '$'. Empty when the line has fewer fields.
std::string ReadSaveField(std::string_view line, int k);

// The player name of a record (field 1).
std::string ReadSaveName(std::string_view line);

// The credit of a record when both check numbers match it, otherwise 0. A
// credit field that is not an unsigned 32-bit decimal number also gives 0.
std::uint32_t ReadSaveCredit(std::string_view line);

// The text that lists a record: the name, " [", the credit as stored, "]".
// A save named Anna with 1800 credits lists as "Anna [1800]".
std::string MakeSaveListEntry(std::string_view line);

}  // namespace SaveCodec

#endif  // VELORA_SAVES_SAVECREDITCODEPAS_H_
