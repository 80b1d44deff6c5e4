/*
 * Walks the arguments once, left to right, and returns at the first help request or problem, so
 * later arguments go unseen while the effects of earlier ones stay.
 */
#include "peers/common/CommandLine.h"

#include <algorithm>

namespace peers {

CommandLineResult ReadCommandLine(
    int argc, const char* const* argv, std::span<const std::string_view> valueOptions, bool* quiet,
    const std::function<std::string(std::string_view option, std::string_view value)>& take, std::string* problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") return CommandLineResult::kHelp;
    if (option == "--quiet") {
      *quiet = true;
      continue;
    }
    if (std::find(valueOptions.begin(), valueOptions.end(), option) == valueOptions.end()) {
      *problem = "unknown option " + std::string(option);
      return CommandLineResult::kWrong;
    }
    // The next argument is the value whatever it looks like: "--listen --quiet" hands over
    // "--quiet" and leaves *quiet alone.
    if (i + 1 >= argc) {
      *problem = std::string(option) + " needs a value";
      return CommandLineResult::kWrong;
    }
    *problem = take(option, argv[++i]);
    if (!problem->empty()) return CommandLineResult::kWrong;
  }
  return CommandLineResult::kRun;
}

}  // namespace peers
