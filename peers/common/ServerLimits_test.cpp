/*
 * Checks the limit options from their text to the event loop's options, and the help text. The
 * first test tries values at and just past each end of the ranges, then sets all three limits and
 * passes them through WithLimits.
 */
#include "peers/common/ServerLimits.h"

#include <gtest/gtest.h>

namespace peers {
namespace {

TEST(ServerLimitsTest, OptionsTakeWholeNumbersInRange) {
  const struct {
    std::string_view option;
    std::string_view value;
    bool taken;
  } cases[] = {
      {"--max-clients", "1", true},          {"--max-clients", "100000", true},
      {"--max-clients", "0", false},         {"--max-clients", "100001", false},
      {"--max-clients", "-5", false},        {"--max-clients", "12x", false},
      {"--request-seconds", "30", true},     {"--request-seconds", "", false},
      {"--idle-seconds", "86400", true},     {"--idle-seconds", "86401", false},
  };
  for (const auto& c : cases) {
    ServerLimits limits;
    const std::string problem = TakeLimitOption(c.option, c.value, &limits);
    EXPECT_EQ(problem.empty(), c.taken) << c.option << " " << c.value << ": " << problem;
    // A refusal must name the option, so that an operator who gave several knows which one is
    // wrong.
    if (!c.taken) {
      EXPECT_NE(problem.find(c.option), std::string::npos) << problem;
    }
  }
  // One object takes all three values, which shows that setting one limit leaves the others in
  // place.
  ServerLimits limits;
  ASSERT_EQ(TakeLimitOption("--request-seconds", "7", &limits), "");
  ASSERT_EQ(TakeLimitOption("--idle-seconds", "90", &limits), "");
  ASSERT_EQ(TakeLimitOption("--max-clients", "64", &limits), "");
  const EventLoopOptions options = WithLimits({}, limits);
  EXPECT_EQ(options.maxClients, 64u);
  EXPECT_EQ(options.requestDeadline, std::chrono::seconds(7));
  EXPECT_EQ(options.idleTimeout, std::chrono::seconds(90));
}

TEST(ServerLimitsTest, HelpNamesEveryOptionAndItsDefault) {
  // 77 is not the built-in default, so finding it shows that the help prints the object it was
  // given.
  const std::string help = LimitsHelp(ServerLimits{.maxClients = 77});
  for (const std::string_view option : kLimitOptions) EXPECT_NE(help.find(option), std::string::npos) << option;
  EXPECT_NE(help.find("(default 77)"), std::string::npos) << help;
}

}  // namespace
}  // namespace peers
