/*
 * Runs the command line reader over a table of argument lists and compares four outcomes of each:
 * result, quiet flag, values handed on and problem text. The callback records what it gets and
 * refuses the value "bad", which lets the table cover refusals as well as unknown options, missing
 * values and help.
 */
#include "peers/common/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace peers {
namespace {

constexpr std::string_view kValueOptions[] = {"--listen", "--fault"};

TEST(ReadCommandLineTest, HandsValuesOnAndStopsAtTheFirstProblem) {
  const struct {
    std::vector<const char*> arguments;  // after the program name
    CommandLineResult result;
    bool quiet;
    std::string taken;    // "option=value;" per accepted value
    std::string problem;
  } cases[] = {
      {{}, CommandLineResult::kRun, false, "", ""},
      {{"--listen", "1.2.3.4:5", "--quiet", "--fault", "* close"}, CommandLineResult::kRun, true,
       "--listen=1.2.3.4:5;--fault=* close;", ""},
      {{"--listen", "--quiet"}, CommandLineResult::kRun, false, "--listen=--quiet;", ""},
      {{"--quiet", "-h", "--bogus"}, CommandLineResult::kHelp, true, "", ""},
      {{"--help"}, CommandLineResult::kHelp, false, "", ""},
      {{"--listen", "a", "--bogus", "--fault", "x"}, CommandLineResult::kWrong, false, "--listen=a;",
       "unknown option --bogus"},
      {{"--fault"}, CommandLineResult::kWrong, false, "", "--fault needs a value"},
      {{"--fault", "bad", "--listen", "b"}, CommandLineResult::kWrong, false, "--fault=bad;", "bad rule"},
  };
  for (const auto& c : cases) {
    // The reader starts at argv[1], so a program name goes in front.
    std::vector<const char*> argv{"peer"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    bool quiet = false;
    std::string taken, problem;
    const auto result = ReadCommandLine(
        static_cast<int>(argv.size()), argv.data(), kValueOptions, &quiet,
        [&](std::string_view option, std::string_view value) {
          // Recorded before it is judged, so the refused value shows up too: "--fault bad" leaves
          // "--fault=bad;".
          taken += std::string(option) + "=" + std::string(value) + ";";
          return value == "bad" ? std::string("bad rule") : std::string();
        },
        &problem);
    // Rows that start with the same argument share this label. The empty row needs its own, as
    // front() on an empty vector is undefined.
    const std::string shown = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(result, c.result) << shown;
    EXPECT_EQ(quiet, c.quiet) << shown;
    EXPECT_EQ(taken, c.taken) << shown;
    EXPECT_EQ(problem, c.problem) << shown;
  }
}

}  // namespace
}  // namespace peers
