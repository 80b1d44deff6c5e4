// coralbay-locator: the casino's locator server. Tells installers of its
// brand where the casino servers are, until Ctrl+C or SIGTERM.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "peers/common/CommandLine.h"
#include "peers/common/ServerLimits.h"
#include "peers/common/ServerMain.h"
#include "peers/locator/LocatorServer.h"

namespace {

// Turns the command line into a LocatorConfig, a fault script and limits, then runs a
// LocatorServer built from them. ReadCommandLine hands options that carry a value to the lambda
// take, which writes into main's locals and answers with a problem text, empty when the value was
// accepted. Settings that depend on several options are settled only after the whole line is read.
// Help goes to stdout with status 0, a wrong command line to stderr with status 2. The help text
// is in two parts because the limit options' help, made at run time, is printed between them.
constexpr char kUsage[] =
    "usage: coralbay-locator [--listen ADDR:PORT] [--brand NAME] [--casino ADDR:PORT]\n"
    "                        [--name TEXT]... [--names-port PORT]\n"
    "                        [--max-clients N] [--request-seconds N] [--idle-seconds N]\n"
    "                        [--faults FILE] [--fault RULE]... [--quiet]\n"
    "\n"
    "Answers the installer's locator request for the brand NAME with the casino\n"
    "server addresses; another brand is told \"Could not find casino address.\"\n"
    "(error code 1).\n"
    "\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:20000)\n"
    "  --brand NAME        the casino brand served (default Coralbay)\n"
    "  --casino ADDR:PORT  the first casino address, a dotted IPv4 address\n"
    "                      (default none: address 0)\n"
    "  --name TEXT         a further casino address, dotted or a host name;\n"
    "                      installers look up its first 59 characters only;\n"
    "                      repeat for more (all must fit one reply: 240 bytes,\n"
    "                      one length byte each); installers read four at most\n"
    "  --names-port PORT   the port of every --name address (default: the\n"
    "                      --casino port, or 20000)\n";

// After the limit options.
constexpr char kUsageEnd[] =
    "  --faults FILE       misbehave as the fault script FILE says (for tests)\n"
    "  --fault RULE        one fault-script rule; repeatable\n"
    "  --quiet             no log lines on stderr\n"
    "\n"
    "A client that sends requests without reading the answers is not read\n"
    "until it does. A refused client reads the error reply of code 3 (\"Error\n"
    "received from server.\", retried); a warning line on stderr tells of\n"
    "refusals, at most one a second.\n"
    "\n"
    "The installer reaches the package server at each casino port + 2052.\n"
    "\n"
    "Fault scripts: one rule per line, '#' starts a comment:\n"
    "  CONNECTIONS FAULT [ARGUMENTS]\n"
    "CONNECTIONS: * | N | N-M | N-  (clients in accept order, from 1)\n"
    "  error CODE          answer the first request with error reply CODE\n"
    "  silence             read requests, never answer\n"
    "  close               close each connection as soon as it is accepted\n"
    "  garbage HEX...      send these bytes instead of the first reply\n"
    "  random COUNT [SEED] send COUNT pseudo-random bytes instead of it\n"
    "  split SIZE PAUSE    write at most SIZE bytes at a time, PAUSE apart\n"
    "  glue HEX...         send these bytes right after the first reply\n"
    "  slow PAUSE          wait PAUSE (e.g. 500ms, 2s) before every reply\n";

// Returns the exit status, so that main can print the problem and leave in one statement.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "coralbay-locator: %s\n(coralbay-locator --help tells the options)\n", problem.c_str());
  return 2;
}

// An option added here also needs a branch in take, whose chain has no final else: without one its
// value would be accepted and ignored. --quiet is not listed because it has no value.
constexpr std::string_view kValueOptions[] = {"--listen", "--brand", "--casino", "--name",
                                              "--names-port", "--faults", "--fault"};

// Searches the same table that main appends to valueOptions, so a new limit option needs no change
// here.
bool IsLimitOption(std::string_view option) {
  return std::find(std::begin(peers::kLimitOptions), std::end(peers::kLimitOptions), option) !=
         std::end(peers::kLimitOptions);
}

}  // namespace

int main(int argc, char** argv) {
  // The address is a number with its first part in the top byte: 0x7F000001 is 127.0.0.1.
  peers::Endpoint listen{0x7F000001, 20000};
  locator::LocatorConfig config;
  // Empty until --names-port is given, which keeps a given port 0 apart from no port at all.
  std::optional<std::uint16_t> namesPort;
  peers::FaultScript faults;
  peers::ServerLimits limits;
  bool quiet = false;

  // Takes one option's value; returns the problem with it, or nothing.
  const auto take = [&](std::string_view option, std::string_view value) -> std::string {
    std::string error;
    if (IsLimitOption(option)) return peers::TakeLimitOption(option, value, &limits);
    if (option == "--listen") {
      const auto endpoint = peers::ParseEndpoint(value);
      if (!endpoint) return "--listen wants ADDR:PORT with a dotted IPv4 address, not \"" + std::string(value) + "\"";
      listen = *endpoint;
    } else if (option == "--brand") {
      if (value.empty()) return "--brand must not be empty";
      config.brand = value;
    } else if (option == "--casino") {
      const auto endpoint = peers::ParseEndpoint(value);
      // Address 0 is refused because a firstAddress of 0 means that no casino was given; the
      // choice of namesPort below relies on it.
      if (!endpoint || endpoint->address == 0) {
        return "--casino wants ADDR:PORT with a dotted IPv4 address other than 0.0.0.0, not \"" +
                     std::string(value) + "\"";
      }
      config.firstAddress = endpoint->address;
      config.firstPort = endpoint->port;
    } else if (option == "--name") {
      if (value.empty()) return "--name must not be empty";
      if (!locator::NameUsable(value)) {
        // Served as given (a test of the installer's cut needs it), but an
        // operator learns that installers will look up another name.
        std::fprintf(stderr, "coralbay-locator: warning: installers look up only the first %zu characters of --name \"%s\"\n",
                     locator::kMaxUsableName, std::string(value).c_str());
      }
      // Added before the check because NamesFit judges the whole list. By the message's count,
      // four names of 59 characters take 4 * 60 = 240 bytes.
      config.names.emplace_back(value);
      if (!locator::NamesFit(config.names)) {
        return "--name \"" + std::string(value) + "\" does not fit the reply (240 bytes for all names, one length byte each)";
      }
    } else if (option == "--names-port") {
      namesPort = peers::ParsePort(value);
      if (!namesPort) return "--names-port wants a port 0-65535, not \"" + std::string(value) + "\"";
    } else if (option == "--faults") {
      auto script = peers::FaultScript::Load(std::string(value), peers::FaultSet::Locator, &error);
      if (!script) return error;
      // Replaces the whole script, while --fault adds to the present one, so single rules extend a
      // file's rules only when they come after it.
      faults = std::move(*script);
    } else if (option == "--fault") {
      if (!faults.AddRule(value, peers::FaultSet::Locator, &error)) return "--fault \"" + std::string(value) + "\": " + error;
    }
    return {};
  };
  // ReadCommandLine gets both tables as one list; take separates them again with IsLimitOption.
  std::vector<std::string_view> valueOptions(std::begin(kValueOptions), std::end(kValueOptions));
  valueOptions.insert(valueOptions.end(), std::begin(peers::kLimitOptions), std::end(peers::kLimitOptions));
  std::string problem;
  const auto read = peers::ReadCommandLine(argc, argv, valueOptions, &quiet, take, &problem);
  if (read == peers::CommandLineResult::kHelp) {
    std::fputs(kUsage, stdout);
    // A fresh ServerLimits makes the help show the defaults, whatever take has stored in limits.
    std::fputs(peers::LimitsHelp(peers::ServerLimits{}).c_str(), stdout);
    std::fputs(kUsageEnd, stdout);
    return 0;
  }
  if (read == peers::CommandLineResult::kWrong) return Usage(problem);
  // Must wait for the whole line, since --casino may follow --names-port. With --casino at port
  // 21000 and no --names-port this gives 21000; with neither, 20000; a given --names-port wins,
  // even 0.
  config.namesPort = namesPort ? *namesPort : config.firstAddress != 0 ? config.firstPort : 20000;

  // config and faults are moved from here, so every change to them, namesPort included, must come
  // earlier.
  locator::LocatorServer server(std::move(config), std::move(faults), peers::StderrLog("coralbay-locator", quiet),
                                limits);
  // The result becomes the exit status; server is a local of main and so outlives the call.
  return peers::ServeUntilStopped("coralbay-locator", server, listen, quiet);
}
