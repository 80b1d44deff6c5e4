#pragma once

// The command line every peer program shares the shape of: "--help" or "-h",
// "--quiet", and options that each take the next argument as their value.

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace peers {

enum class CommandLineResult {
  kRun,    // every option was read; the program goes on
  kHelp,   // "--help" or "-h" was given: print the usage and end well
  kWrong,  // a problem, described in *problem: print it and end with status 2
};

// Reads argv[1..argc-1] in order. "--quiet" sets *quiet; an option named in
// valueOptions hands the argument after it to take(option, value), which
// returns an empty text to accept it or the problem with it. "--help" or
// "-h" stops the reading at once. An unknown option, a value option at the
// end, or a refused value stops it with *problem set.
CommandLineResult ReadCommandLine(
    int argc, const char* const* argv, std::span<const std::string_view> valueOptions, bool* quiet,
    const std::function<std::string(std::string_view option, std::string_view value)>& take, std::string* problem);

}  // namespace peers
