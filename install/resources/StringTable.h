#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace install {

// The installer's string table: its built-in configuration and texts, by
// entry number. Entries 1 (locator addresses) and 22 (the banner with the
// casino's web address) are deployment values set when the program is built.

namespace strings {
constexpr int kLocatorAddresses = 1;     // up to four dotted IPv4 addresses, ';'-separated
constexpr int kLocatorPorts = 2;         // one port per address, same order
constexpr int kBrandName = 3;            // "Coralbay"
constexpr int kDefaultDirectoryName = 5; // the install folder's default name
constexpr int kMenuName = 6;             // the default Start-menu folder name
constexpr int kTermsFirst = 8;           // terms of use, entries 8 to 11 ...
constexpr int kTermsLast = 17;           // ... then 12 to 17, one blank each
constexpr int kWelcome = 18;             // welcome text, one "%s" for the brand
constexpr int kRequiredSpace = 19;       // approximate required space in MB, "11.1"
constexpr int kBannerFirst = 20;         // four banner texts, 20 to 23
constexpr int kBannerLast = 23;
constexpr int kCaptionPrefix = 30;       // caption prefix; one blank means the brand
}  // namespace strings

// The text of an entry, or nothing when the table has no such entry.
std::optional<std::string_view> LoadString(int entry);

// The text of an entry, or an empty text when it does not exist.
std::string LoadStringOrEmpty(int entry);

// Formats a table text with the brand name as the value of every "%s", as
// the installer's texts are formatted; "%%" becomes "%". Any other '%' is
// kept as it stands. The result is cut to `maxLength` characters.
std::string FormatWithBrand(std::string_view format, std::string_view brand,
                            std::size_t maxLength = std::string::npos);

}  // namespace install
