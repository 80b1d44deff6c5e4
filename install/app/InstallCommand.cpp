/*
 * Turns the program's words into an InstallCommand, or into one in Error mode that carries the
 * text to show. Words without any "--" option give a default command, and "--help" is looked for
 * before anything else is judged. The main loop then reads the options in order and stops at the
 * first bad one. Rules that involve several options are checked only after the loop, so the order
 * in which they were typed does not matter.
 */
#include "install/app/InstallCommand.h"

#include <arpa/inet.h>

#include <charconv>
#include <string_view>

#include "install/resources/StringTable.h"
#include "install/ui/LocatorListText.h"

namespace install {
namespace {

// ADDRESS[:PORT] with a dotted IPv4 address; without a port, the port the
// string table gives its first locator.
std::optional<ServerEntry> ParseLocator(std::string_view text) {
  // Without a colon, rfind gives npos and substr keeps the whole text as the address.
  const std::size_t colon = text.rfind(':');
  const std::string address(text.substr(0, colon));
  in_addr parsed{};
  if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  // This is the default; digits after a colon overwrite it below.
  std::uint32_t port = ParseLocatorPorts(LoadStringOrEmpty(strings::kLocatorPorts))[0];
  if (colon != std::string_view::npos) {
    const std::string_view digits = text.substr(colon + 1);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) {
      return std::nullopt;
    }
  }
  if (parsed.s_addr == 0 || port == 0) return std::nullopt;
  return ServerEntry{ntohl(parsed.s_addr), port};
}

// Starts from a fresh command, so options gathered before the error are not passed on.
InstallCommand Error(std::string text) {
  InstallCommand command;
  command.mode = InstallCommand::Mode::Error;
  command.error = std::move(text);
  return command;
}

}  // namespace

InstallCommand ParseInstallCommand(const std::vector<std::string>& words) {
  InstallCommand command;
  bool anyOption = false;
  for (const std::string& word : words) anyOption = anyOption || word.starts_with("--");
  // A plain "-u" leaves here too, with the uninstall field untouched; "-u" is acted on below only
  // when some word starts with "--".
  if (!anyOption) return command;
  for (const std::string& word : words) {
    // Each word is compared, including one that stands as another option's value, so "--dir
    // --help" asks for help.
    if (word == "--help") {
      command.mode = InstallCommand::Mode::Help;
      return command;
    }
  }

  bool unattended = false;
  std::string needsUnattended;  // the first option that only the unattended mode takes
  ServerList locators{};
  std::size_t locatorCount = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // Moves the loop's own index on, so the value is not read again as an option. The next word is
    // taken whatever it looks like: "--dir --quiet" names a folder "--quiet". Call it once per
    // option.
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= words.size()) return std::nullopt;
      return words[++i];
    };
    // Remembered rather than refused at once, because "--unattended" may still follow. "-u" is
    // left out since it is also valid without it.
    if (word != "--unattended" && word != "-u" && needsUnattended.empty()) needsUnattended = word;
    if (word == "--unattended") {
      unattended = true;
    } else if (word == "-u") {
      command.uninstall = true;
    } else if (word == "--accept-terms") {
      command.acceptTerms = true;
    } else if (word == "--quiet") {
      command.quiet = true;
    } else if (word == "--start-client") {
      command.startClient = true;
    } else if (word == "--no-menu") {
      command.noMenu = true;
    } else if (word == "--no-desktop") {
      command.noDesktop = true;
    } else if (word == "--dir" || word == "--menu" || word == "--cd" || word == "--log" || word == "--locator") {
      const std::optional<std::string> given = value();
      if (!given) return Error(word + " needs a value");
      // A repeated option replaces its earlier value, whereas each "--locator" takes a further
      // place in the list.
      if (word == "--dir") command.directory = *given;
      if (word == "--menu") command.menuName = *given;
      if (word == "--cd") command.cdFolder = *given;
      if (word == "--log") command.logFile = *given;
      if (word == "--locator") {
        const std::optional<ServerEntry> locator = ParseLocator(*given);
        if (!locator) return Error("--locator wants ADDRESS[:PORT] with a dotted IPv4 address, not \"" + *given + "\"");
        // Keeps the write below inside the fixed-size list. The address is parsed first, so a
        // malformed extra locator is reported as malformed, not as one too many.
        if (locatorCount == locators.size()) return Error("--locator is allowed at most four times");
        locators[locatorCount++] = *locator;
      }
    } else {
      return Error("unknown option \"" + word + "\"");
    }
  }
  // Comes after the loop, so an unknown option or a missing value is reported before a missing
  // "--unattended".
  if (!unattended) {
    return Error(needsUnattended.empty() ? std::string("no option given") : needsUnattended + " needs --unattended");
  }
  if (command.noMenu && command.menuName) return Error("--menu and --no-menu cannot go together");
  if (command.cdFolder && command.cdFolder->empty()) return Error("--cd needs a folder");
  if (command.logFile && command.logFile->empty()) return Error("--log needs a file");
  // Set only when at least one locator was given, so the caller can tell "none named" from a list.
  // Given locators fill the list from the front, and the places after them keep their initial
  // value.
  if (locatorCount > 0) command.locators = locators;
  command.mode = InstallCommand::Mode::Unattended;
  return command;
}

// This text is written by hand, so a change to the options or limits in ParseInstallCommand has to
// be made here as well.
std::string InstallUsage() {
  return R"(Usage: install [-u]
       install --unattended [--accept-terms] [options]
       install --unattended -u [--log FILE] [--quiet]

Without options the installer shows its windows; "-u" uninstalls.

  --unattended     install, resume or start the client with no window at all
                   (no display needed); progress goes to standard error
  --accept-terms   accept the terms of use (printed to the log); required for
                   a first install
  --dir DIR        install into DIR (made absolute; one missing level is
                   created)
  --menu NAME      the applications-menu folder for the shortcuts
  --no-menu        no menu shortcuts
  --no-desktop     no desktop shortcut
  --locator ADDR[:PORT]
                   ask this locator instead of the built-in ones (up to four)
  --cd DIR         unpack from the disc folder DIR (its "packages" folder)
                   instead of downloading
  --log FILE       append every report, phase, retry and error with a
                   timestamp to FILE
  --quiet          print only errors
  --start-client   start the client after installing, or when installed
  -u               with --unattended: uninstall without asking
  --help           this text

The choices of --dir, --menu, --no-menu and --no-desktop apply to a first
install; a resumed install keeps the recorded ones.

Exit codes of --unattended:
  0  installed, client started (or already installed), or uninstalled
  1  failed: a final error, or the retries ran out (its text is printed);
     what was fetched stays and the next run resumes
  2  bad command line, or a first install without --accept-terms
  3  interrupted before anything was written
  5  interrupted (SIGINT, SIGTERM): what was fetched stays, the next run
     resumes
)";
}

}  // namespace install
