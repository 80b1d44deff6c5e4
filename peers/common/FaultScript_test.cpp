/*
 * Checks how the text of a fault script becomes the faults of one connection: which field a rule
 * sets, which connections it covers, how several rules combine and what error a bad rule gives.
 * FaultsOf parses a script and returns one connection's faults for the tests that compare them.
 * The refusal tests call Parse or Load directly because they need the error text. The FaultSet
 * given to the parser decides which faults are allowed, and the last test alone touches the disk.
 */
#include "peers/common/FaultScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace peers {
namespace {

using namespace std::chrono_literals;

// A script that does not parse is recorded as a failure with its error text, and the caller goes
// on with default faults. EXPECT is needed here because ASSERT returns without a value, which this
// return type does not allow.
ConnectionFaults FaultsOf(std::string_view script, std::uint64_t connection,
                          FaultSet set = FaultSet::PackageServer) {
  std::string error;
  const auto parsed = FaultScript::Parse(script, set, &error);
  EXPECT_TRUE(parsed) << error;
  return parsed ? parsed->For(connection) : ConnectionFaults{};
}

TEST(FaultScriptTest, EachFaultSetsItsField) {
  struct Case {
    const char* rule;
    ConnectionFaults expected;
  };
  // Each of these starts from the defaults and gets only the fields its rule should set. The
  // comparison is of whole objects, so a rule that also changes another field fails.
  ConnectionFaults error, silence, close, garbage, glue, split, slow, level0, stall, cut, digest, some, hostile,
      reference, farReference, endless, undecodable;
  error.error = 0xAB;
  silence.silence = true;
  close.close = true;
  garbage.replacement = std::vector<std::uint8_t>{0x04, 0x45, 0x01, 0x00};
  glue.glue = {0xFF, 0x00};
  split.splitSize = 1;
  split.splitPause = 20ms;
  slow.slow = 2s;
  level0.level0 = true;
  stall.stallAfter = 1000;
  cut.closeAfter = 0;
  digest.wrongDigest = "";
  some.wrongDigest = "lobby/a.bin";
  // In the script this name reads ../x\\y\x01: the doubled backslash becomes one and \x01 becomes
  // the byte 1.
  hostile.hostileNames = {"../x\\y\x01"};
  // Without a count the rule means 0, and the text from # on is dropped.
  reference.badReference = 0;
  farReference.badReference = 1'000'000;
  endless.endless = true;
  undecodable.undecodable = true;
  const Case cases[] = {
      {"1 error 0xab", error},
      {"1 error 171", error},
      {"1 silence", silence},
      {"1 close", close},
      {"1 garbage 04 45 0100", garbage},
      {"1 glue ff00", glue},
      {"1 split 1 20ms", split},
      {"1 slow 2s", slow},
      {"1 level0", level0},
      {"1 stall 1000", stall},
      {"1 close-mid-file 0", cut},
      {"1 wrong-digest", digest},
      {"1 wrong-digest lobby/a.bin", some},
      {"1 hostile-name ../x\\\\y\\x01", hostile},
      {"1 bad-reference   # with a comment", reference},
      {"1 bad-reference 1000000", farReference},
      {"1 endless", endless},
      {"1 undecodable", undecodable},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultsOf(c.rule, 1), c.expected) << c.rule;
}

TEST(FaultScriptTest, ConnectionRangesPickClients) {
  const char* script =
      "# a comment line\n"
      "\n"
      "2 error 1\n"
      "4-5 silence\n"
      "7- close\n";
  struct Case {
    std::uint64_t connection;
    bool error, silence, close;
  };
  // Covers both ends of the closed range 4-5, the gaps at 1, 3 and 6 that no rule names, and a far
  // number for the open range 7-.
  const Case cases[] = {{1, false, false, false}, {2, true, false, false}, {3, false, false, false},
                        {4, false, true, false},  {5, false, true, false}, {6, false, false, false},
                        {7, false, false, true},  {1000000, false, false, true}};
  for (const Case& c : cases) {
    const ConnectionFaults faults = FaultsOf(script, c.connection);
    EXPECT_EQ(faults.error.has_value(), c.error) << c.connection;
    EXPECT_EQ(faults.silence, c.silence) << c.connection;
    EXPECT_EQ(faults.close, c.close) << c.connection;
  }
  // A star covers any connection number.
  EXPECT_TRUE(FaultsOf("* slow 5ms", 99).slow == 5ms);
}

TEST(FaultScriptTest, FirstRuleWinsAndDifferentFaultsCombine) {
  const ConnectionFaults faults = FaultsOf(
      "1 error 2\n* error 3\n* glue 00\n1 garbage 01\n1 random 4\n* hostile-name a\n1 hostile-name b\n", 1);
  // Order in the script decides, not how exact the connection part is: "1 error 2" wins because it
  // stands before "* error 3". Glue comes from another rule and is added to the result.
  EXPECT_EQ(faults.error, 2);
  EXPECT_EQ(faults.glue, std::vector<std::uint8_t>{0});
  EXPECT_EQ(faults.replacement, std::vector<std::uint8_t>{1});  // garbage came before random
  // Hostile names are the exception to the first rule winning: they collect in script order,
  // whether the rule names the connection or uses a star.
  EXPECT_EQ(faults.hostileNames, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(FaultsOf("* error 2\n* error 3\n", 2).error, 2);
}

TEST(FaultScriptTest, RandomBytesRepeatForTheirSeed) {
  const ConnectionFaults seeded = FaultsOf("* random 100 7", 3);
  // The next line dereferences the replacement, so the test must end here if it is not set.
  ASSERT_TRUE(seeded.replacement);
  EXPECT_EQ(*seeded.replacement, RandomBytes(100, 7));
  EXPECT_EQ(*FaultsOf("* random 10", 3).replacement, RandomBytes(10, 3));  // the connection's number
  EXPECT_NE(RandomBytes(64, 1), RandomBytes(64, 2));
  EXPECT_EQ(RandomBytes(13, 5).size(), 13u);
  // The size reply and the data blocks have their own replacements.
  const ConnectionFaults states = FaultsOf("* random-size 20 4\n* random-data 30", 2);
  EXPECT_FALSE(states.replacement);
  // The seed is 4 as written; the data rule below gives none, so connection 2 seeds it with 2.
  EXPECT_EQ(states.sizeReplacement, RandomBytes(20, 4));
  EXPECT_EQ(states.dataReplacement, RandomBytes(30, 2));
}

TEST(FaultScriptTest, BadRulesAreRefusedWithTheirLine) {
  struct Case {
    const char* script;
    const char* message;  // a part of the error text
  };
  const Case cases[] = {
      {"error 3", "expected the connections"},
      {"0 error 3", "expected the connections"},
      {"3-2 error 3", "expected the connections"},
      {"1", "expected a fault"},
      {"1 explode", "unknown fault \"explode\""},
      {"1 error", "usage: error CODE"},
      {"1 error 256", "CODE must be 0-255"},
      {"1 error -1", "CODE must be 0-255"},
      {"1 silence now", "usage: silence"},
      {"1 garbage", "hex pairs"},
      {"1 garbage 0", "hex pairs"},
      {"1 glue zz", "hex pairs"},
      {"1 random 0", "COUNT must be 1-65536"},
      {"1 random 65537", "COUNT must be 1-65536"},
      {"1 split 0 1ms", "SIZE must be 1-65536"},
      {"1 split 4 20", "PAUSE must be"},
      {"1 slow 601s", "PAUSE must be"},
      {"1 slow 1m", "PAUSE must be"},
      {"1 stall", "usage"},
      {"1 hostile-name", "NAME must be"},
      {"1 hostile-name a\\q", "NAME must be"},
      {"1 bad-reference -1", "BLOCKS must be"},
      {"1 bad-reference 2147483648", "BLOCKS must be"},
      {"1 random-data 0", "COUNT must be 1-65536"},
      {"1 endless 3", "usage: endless"},
      {"\n\n1 close\n2 silence 4\n", "line 4: usage: silence"},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so a message left from an earlier one cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(FaultScript::Parse(c.script, FaultSet::PackageServer, &error)) << c.script;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.script << " gave: " << error;
  }
}

TEST(FaultScriptTest, TheLocatorRefusesPackageServerFaults) {
  for (const char* rule : {"1 level0", "1 stall 5", "1 close-mid-file 5", "1 wrong-digest", "1 hostile-name x",
                           "1 bad-reference", "1 random-size 4", "1 random-data 4", "1 endless",
                           "1 undecodable"}) {
    std::string error;
    EXPECT_FALSE(FaultScript::Parse(rule, FaultSet::Locator, &error)) << rule;
    EXPECT_NE(error.find("package server only"), std::string::npos) << error;
  }
  // Faults outside that list are still accepted for the locator, also over several lines.
  std::string error;
  EXPECT_TRUE(FaultScript::Parse("1 error 1\n2 split 3 1ms\n", FaultSet::Locator, &error)) << error;
}

TEST(FaultScriptTest, LoadReadsAFileAndNamesItInErrors) {
  // The process id keeps test runs at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("fault-script-" + std::to_string(getpid()));
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before Load reads it.
  std::ofstream(path) << "2 close\n1 nonsense\n";
  std::string error;
  EXPECT_FALSE(FaultScript::Load(path.string(), FaultSet::Locator, &error));
  EXPECT_EQ(error, path.string() + ": line 2: unknown fault \"nonsense\"");
  // Opening for output truncates, so the bad rule is gone.
  std::ofstream(path) << "2 close\n";
  const auto script = FaultScript::Load(path.string(), FaultSet::Locator, &error);
  ASSERT_TRUE(script) << error;
  EXPECT_TRUE(script->For(2).close);
  std::filesystem::remove(path);
  EXPECT_FALSE(FaultScript::Load(path.string(), FaultSet::Locator, &error));
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
}  // namespace peers
