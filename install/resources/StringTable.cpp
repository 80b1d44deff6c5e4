/*
 * Holds the installer's texts in a fixed table searched by number, and fills the brand name into
 * them. LoadString hands out a view of an entry, LoadStringOrEmpty a copy that hides whether the
 * entry exists. Texts containing %s are stored with the marker in place; FormatWithBrand replaces
 * it when the caller passes the text through.
 */
#include "install/resources/StringTable.h"

#include "install/resources/Deployment.h"

#include <array>
#include <utility>

namespace install {

namespace {

// The view does not own its text. In a constexpr table it must refer to static storage, so views
// returned by LoadString stay valid for the whole run.
struct Entry {
  int number;
  std::string_view text;
};

// Our own wording of the casino's terms of use: a preamble on who may play,
// then eight numbered conditions. "%s" marks the brand name.
constexpr std::string_view kTerms8 =
    "Terms of use of the %s casino\r\n\r\n"
    "Please read these terms before you install and use the %s casino software. "
    "By agreeing to them you enter into an agreement with the operator of %s.\r\n\r\n"
    "Who may play: you may open an account and play only if you are at least "
    "18 years old, or older where the law that applies to you sets a higher age, "
    "and only if taking part in online games of chance is lawful where you live "
    "and where you play. Employees of the operator and their households may not "
    "play for real money.\r\n\r\n";

// Continues the text of entry 8. The parts end in a blank line up to the last one, so entries 8 to
// 11 read as one document when joined in order.
constexpr std::string_view kTerms9 =
    "1. One account per person. Your account is personal: you may not let anyone "
    "else use it, and you keep your password to yourself.\r\n\r\n"
    "2. The details you give when you open an account must be true and complete. "
    "The operator may ask for proof of your identity and age before it pays out "
    "any winnings.\r\n\r\n"
    "3. The software is licensed to you, not sold. You may install it on your own "
    "computer for your own use, but you may not copy, change, take apart or "
    "resell it.\r\n\r\n";

constexpr std::string_view kTerms10 =
    "4. Games are decided by the casino's servers. Where a game shown on your "
    "screen differs from the record on the servers, the record on the servers "
    "counts.\r\n\r\n"
    "5. A malfunction voids all plays and pays affected by it. Bets placed in a "
    "game that was voided are returned.\r\n\r\n"
    "6. The use of programs that play for you, of shared accounts or of any other "
    "way to gain an unfair advantage ends your account; winnings gained that way "
    "are forfeited.\r\n\r\n";

constexpr std::string_view kTerms11 =
    "7. Play responsibly and only with money you can afford to lose. You may ask "
    "at any time for limits on your deposits or for your account to be closed.\r\n\r\n"
    "8. %s may change these terms. Changed terms are shown to you before your next "
    "game, and you may close your account if you do not accept them. Your use of "
    "the %s casino after that means that you accept the changed terms.\r\n";

// The array's size is deduced from the list, so adding an entry needs no count. The numbers have
// gaps: 4 and 7 are absent, which differs from an entry holding a single blank.
constexpr std::array kEntries = {
    Entry{1, kDeploymentLocatorAddresses},
    Entry{2, "20000;20000;20000;20000"},
    Entry{3, "Coralbay"},
    Entry{5, "Coralbay"},
    Entry{6, "Coralbay"},
    Entry{8, kTerms8},
    Entry{9, kTerms9},
    Entry{10, kTerms10},
    Entry{11, kTerms11},
    Entry{12, " "},
    Entry{13, " "},
    Entry{14, " "},
    Entry{15, " "},
    Entry{16, " "},
    Entry{17, " "},
    Entry{18, "Welcome to the %s Install program.  This program will download and install "
              "our casino on your computer."},
    Entry{19, "11.1"},
    Entry{20, "Welcome to %s!"},
    Entry{21, "In just a few moments, you'll be playing some of the best online casino games "
              "available."},
    Entry{22, kDeploymentWebBanner},
    Entry{23, "Play for fun or experience the thrill of betting real money!"},
    Entry{24, " "},
    Entry{25, " "},
    Entry{26, " "},
    Entry{27, " "},
    Entry{28, " "},
    Entry{29, " "},
    Entry{30, " "},
};

}  // namespace

// Searches from the front, so if a number were listed twice the first entry would win.
std::optional<std::string_view> LoadString(int entry) {
  for (const Entry& e : kEntries) {
    if (e.number == entry) return e.text;
  }
  return std::nullopt;
}

// A missing entry gives an empty string, so callers that must tell the two apart need LoadString.
std::string LoadStringOrEmpty(int entry) { return std::string(LoadString(entry).value_or("")); }

// Expands first and cuts afterwards, so maxLength limits the finished text in bytes. With the
// format "Welcome to %s!", the brand "Coralbay" and a limit of 14, the 20 bytes become "Welcome to
// Cor".
std::string FormatWithBrand(std::string_view format, std::string_view brand, std::size_t maxLength) {
  std::string text;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Looks one character ahead only when there is one, so a lone % at the end is copied as it
    // stands, as is a % before any other letter.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // The brand is appended without being scanned, so a %s inside it stays literal.
      text += brand;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      // Handles the pair as a unit: "%%s" gives "%s" and not a percent sign followed by the brand.
      text += '%';
      ++i;
    } else {
      text += format[i];
    }
  }
  if (text.size() > maxLength) text.resize(maxLength);
  return text;
}

}  // namespace install
