#pragma once

// The installer's command line, read in one place. Without any "--" option
// the installer is the windowed program it always was, and its command line
// goes to WinMain whole (so "-u" as its last two characters uninstalls).
// With one, every word is checked: the unattended mode's options, "-u" and
// --help; anything else is an error.

#include <optional>
#include <string>
#include <vector>

#include "install/net/ServerList.h"

namespace install {

// What the command line asks for.
struct InstallCommand {
  enum class Mode {
    Windows,     // the dialogs: no "--" option was given
    Help,        // --help: the usage on standard output
    Unattended,  // --unattended: no window at all
    Error,       // a bad command line: `error` says why
  };
  Mode mode = Mode::Windows;
  std::string error;  // one line, for Mode::Error

  bool uninstall = false;    // -u
  bool acceptTerms = false;  // --accept-terms
  bool quiet = false;        // --quiet: only errors on the terminal
  bool startClient = false;  // --start-client
  bool noMenu = false;       // --no-menu
  bool noDesktop = false;    // --no-desktop
  std::optional<std::string> directory;  // --dir
  std::optional<std::string> menuName;   // --menu
  std::optional<std::string> cdFolder;   // --cd
  std::optional<std::string> logFile;    // --log
  std::optional<ServerList> locators;    // --locator, up to four
};

// Reads `words`, the arguments after the program's name.
InstallCommand ParseInstallCommand(const std::vector<std::string>& words);

// The text --help prints: every option and the exit codes.
std::string InstallUsage();

// The exit codes of the unattended mode.
namespace exit_codes {
constexpr int kDone = 0;         // installed, client started, or uninstalled
constexpr int kFailed = 1;       // a final error; the last error text was printed
constexpr int kBadCommand = 2;   // a bad command line (or no --accept-terms)
constexpr int kCancelled = 3;    // interrupted before anything was written
constexpr int kInterrupted = 5;  // interrupted; the next run resumes
}  // namespace exit_codes

}  // namespace install
