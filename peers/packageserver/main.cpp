// coralbay-package-server: the casino's package server. Serves the packages
// under a root folder to installers, as deltas against what they have
// installed, until Ctrl+C or SIGTERM.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "peers/common/CommandLine.h"
#include "peers/common/ServerLimits.h"
#include "peers/common/ServerMain.h"
#include "peers/packageserver/PackageServer.h"

namespace {

// First of three pieces that --help prints in a row: this text, the help peers::LimitsHelp makes
// for the limit options, then kUsageEnd. They read as one option list, so keep the column layout
// the same across them. The defaults named here are plain text and must be changed together with
// the initial values in main.
constexpr char kUsage[] =
    "usage: coralbay-package-server --root DIR [--listen ADDR:PORT] [--cache-mb N] [--rate KB]\n"
    "                               [--max-clients N] [--request-seconds N] [--idle-seconds N]\n"
    "                               [--encoders N] [--faults FILE] [--fault RULE]... [--quiet]\n"
    "\n"
    "Serves the packages under DIR: one folder per package (\"Lobby\", \"Cashier\",\n"
    "...), each the tree of files that package installs, its package file\n"
    "installed/<name> among them (coralbay-publish makes such a folder). The\n"
    "files are read once at start-up; restart the server after publishing.\n"
    "\n"
    "  --root DIR          the packages to serve\n"
    "  --listen ADDR:PORT  where to listen (default 127.0.0.1:22052: installers\n"
    "                      come to the casino port the locator names + 2052)\n"
    "  --cache-mb N        memory for the data blocks of fresh downloads that the\n"
    "                      server makes itself, once per file, and replays to later\n"
    "                      clients (default 512); those of DIR/<package>.fresh\n"
    "                      (coralbay-publish writes them) are mapped at start and\n"
    "                      do not count; missing ones are made in the background\n"
    "                      and written there\n"
    "  --rate KB           send each client at most KB kilobytes a second (default 0:\n"
    "                      no limit); scripts/demo --slow serves at a pace a person\n"
    "                      can follow\n";

// After the limit options.
constexpr char kUsageEnd[] =
    "  --encoders N        files encoded at once (deltas, and fresh files without a\n"
    "                      cached encoding), each taking about 1 MiB; a file request\n"
    "                      waits for one up to --request-seconds (default 32)\n"
    "  --faults FILE       misbehave as the fault script FILE says (for tests)\n"
    "  --fault RULE        one fault-script rule; repeatable\n"
    "  --quiet             no log lines on stderr\n"
    "\n"
    "A file request is the request and all its checksum messages: it must arrive\n"
    "whole within --request-seconds. A client that sends requests without reading\n"
    "the answers is not read until it does. Beyond the encoders, a client holds at\n"
    "most about 200 KiB (its input, its queued answers and one package listing)\n"
    "and the block index of its file request: 24 bytes per checksum it announces,\n"
    "up to the new file's blocks + 4096 and at most 65536 (1.5 MiB). A refused\n"
    "client reads the error reply of code 1 (\"The package server is currently\n"
    "unavailable.\", retried); a warning line on stderr tells of refusals, at most\n"
    "one a second.\n"
    "\n"
    "Fault scripts: one rule per line, '#' starts a comment:\n"
    "  CONNECTIONS FAULT [ARGUMENTS]\n"
    "CONNECTIONS: * | N | N-M | N-  (clients in accept order, from 1)\n"
    "  error CODE          answer the package request with error reply CODE\n"
    "  silence             read requests, never answer\n"
    "  close               close each connection as soon as it is accepted\n"
    "  garbage HEX...      send these bytes instead of the package reply and list\n"
    "  random COUNT [SEED] send COUNT pseudo-random bytes instead of them\n"
    "  split SIZE PAUSE    write at most SIZE bytes at a time, PAUSE apart\n"
    "  glue HEX...         send these bytes right after the file list\n"
    "  slow PAUSE          wait PAUSE (e.g. 500ms, 2s) before every reply\n"
    "  level0              announce protocol level 0\n"
    "  stall BYTES         after BYTES bytes of data blocks send nothing more\n"
    "  close-mid-file BYTES  after BYTES bytes of data blocks close\n"
    "  wrong-digest [NAME] list a wrong MD4 digest for NAME (or every file)\n"
    "  hostile-name NAME   list one more file, NAME (\\xHH escapes any byte)\n"
    "  bad-reference [N]   refer each file's first block N blocks past the installed copy\n"
    "  random-size COUNT [SEED]  COUNT random bytes instead of the first size reply\n"
    "  random-data COUNT [SEED]  COUNT random bytes instead of the first file's blocks\n"
    "  endless             empty data blocks without end instead of each file's\n"
    "  undecodable         a compressed piece that cannot be decoded as each file's data\n";

// Reports a wrong command line on stderr. The 2 it returns becomes the program's exit code, apart
// from the 1 main gives when the packages cannot be loaded.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "coralbay-package-server: %s\n(coralbay-package-server --help tells the options)\n",
               problem.c_str());
  return 2;
}

// Options followed by a value, without the limit options, which main appends from
// peers::kLimitOptions. A name added here needs its own branch in `take` too: a name without one
// falls through to the empty result there and counts as accepted.
constexpr std::string_view kValueOptions[] = {"--root", "--listen", "--cache-mb", "--rate", "--encoders", "--faults", "--fault"};

// Searches the same array that main appends to its value options, so a limit option added in peers
// needs no change here.
bool IsLimitOption(std::string_view option) {
  return std::find(std::begin(peers::kLimitOptions), std::end(peers::kLimitOptions), option) !=
         std::end(peers::kLimitOptions);
}

}  // namespace

// Works in a fixed order: read the options, load the catalog, set its cache limit and map the
// stored encodings, log, then move it all into the server and serve. Exits with 0 after --help, 2
// for a wrong command line, 1 when the root cannot be loaded, and otherwise with what
// ServeUntilStopped returns.
int main(int argc, char** argv) {
  peers::Endpoint listen{0x7F000001, 22052};
  std::string root;
  std::size_t cacheMegabytes = 512;
  std::uint64_t rateKilobytes = 0;
  std::size_t encoders = packageserver::EncoderPool::kDefaultCapacity;
  peers::ServerLimits limits;
  peers::FaultScript faults;
  bool quiet = false;

  // Takes one option's value; returns the problem with it, or nothing.
  const auto take = [&](std::string_view option, std::string_view value) -> std::string {
    // Filled by the two fault-script branches; the number options word their own messages.
    std::string error;
    // Limit options come first and are handled whole by peers; TakeLimitOption reports its problem
    // in the same way, as text or an empty string.
    if (IsLimitOption(option)) return peers::TakeLimitOption(option, value, &limits);
    if (option == "--root") {
      root = value;
    } else if (option == "--listen") {
      const auto endpoint = peers::ParseEndpoint(value);
      if (!endpoint) return "--listen wants ADDR:PORT with a dotted IPv4 address, not \"" + std::string(value) + "\"";
      listen = *endpoint;
    } else if (option == "--cache-mb") {
      std::size_t megabytes = 0;
      // from_chars stops at the first character that is no digit, so the end must be compared too:
      // "512MB" parses as 512 but stops at the M and is refused. A minus sign and a number too
      // large for the type give an error status.
      const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), megabytes);
      if (value.empty() || status != std::errc() || end != value.data() + value.size() || megabytes > 1'000'000) {
        return "--cache-mb wants a whole number of megabytes (0 to 1000000)";
      }
      cacheMegabytes = megabytes;
    } else if (option == "--rate") {
      // Same parsing rules as --cache-mb. The upper bound also keeps the later multiplication by
      // 1024 far inside 64 bits: 1'000'000'000 KB becomes 1'024'000'000'000 bytes.
      std::uint64_t kilobytes = 0;
      const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), kilobytes);
      if (value.empty() || status != std::errc() || end != value.data() + value.size() || kilobytes > 1'000'000'000) {
        return "--rate wants a whole number of kilobytes a second (0 to 1000000000)";
      }
      rateKilobytes = kilobytes;
    } else if (option == "--encoders") {
      std::size_t count = 0;
      const auto [end, status] = std::from_chars(value.data(), value.data() + value.size(), count);
      // Zero parses without an error, so it needs its own test; a file request waits for a free
      // encoder, and there must be at least one to wait for.
      if (value.empty() || status != std::errc() || end != value.data() + value.size() || count < 1 || count > 4096) {
        return "--encoders wants a whole number from 1 to 4096, not \"" + std::string(value) + "\"";
      }
      encoders = count;
    } else if (option == "--faults") {
      // The script is loaded whole before the assignment, which replaces what `faults` held; a
      // file that fails leaves `faults` as it was and returns the loader's message.
      auto script = peers::FaultScript::Load(std::string(value), peers::FaultSet::PackageServer, &error);
      if (!script) return error;
      faults = std::move(*script);
    } else if (option == "--fault") {
      // Adds to the script in place, so repeated --fault options build up one script. The message
      // quotes the rule, because several may be given.
      if (!faults.AddRule(value, peers::FaultSet::PackageServer, &error)) {
        return "--fault \"" + std::string(value) + "\": " + error;
      }
    }
    // An empty string means the value was accepted.
    return {};
  };
  std::string problem;
  // The views point into static arrays, so they stay valid for the whole run.
  std::vector<std::string_view> valueOptions(std::begin(kValueOptions), std::end(kValueOptions));
  valueOptions.insert(valueOptions.end(), std::begin(peers::kLimitOptions), std::end(peers::kLimitOptions));
  // --quiet takes no value, so it is not in the list and has its own output argument.
  const auto read = peers::ReadCommandLine(argc, argv, valueOptions, &quiet, take, &problem);
  if (read == peers::CommandLineResult::kHelp) {
    std::fputs(kUsage, stdout);
    // Uses a fresh ServerLimits, not `limits`, so the help shows the defaults even when limit
    // options stand on the same command line.
    std::fputs(peers::LimitsHelp(peers::ServerLimits{}).c_str(), stdout);
    std::fputs(kUsageEnd, stdout);
    return 0;
  }
  if (read == peers::CommandLineResult::kWrong) return Usage(problem);
  // An empty value, as in --root "", is refused here as well.
  if (root.empty()) return Usage("--root DIR is required");

  std::string error;
  auto catalog = packageserver::Catalog::Load(root, &error);
  if (!catalog) {
    std::fprintf(stderr, "coralbay-package-server: %s\n", error.c_str());
    return 1;
  }
  // Megabytes to bytes: the default 512 becomes 536'870'912. Set while the catalog is still here,
  // before it moves into the server.
  catalog->cacheLimit = cacheMegabytes << 20;
  // The number of files left without a stored fresh encoding. It decides both the log line and
  // whether the server starts making them.
  const std::size_t missing = catalog->LoadFreshCaches();
  if (!quiet && missing > 0) {
    std::fprintf(stderr, "coralbay-package-server: %zu files without a fresh encoding; making them in the background\n",
                 missing);
  }
  if (!quiet) {
    // The summary has to be written before the catalog is moved into the server below.
    for (const auto& package : catalog->packages()) {
      std::fprintf(stderr, "coralbay-package-server: package %s: %zu files, %u bytes\n", package.name.c_str(),
                   package.files.size(), package.total);
    }
    // A root without packages is reported but is no error; the server starts all the same.
    if (catalog->packages().empty()) std::fprintf(stderr, "coralbay-package-server: %s holds no packages\n", root.c_str());
  }
  // Takes over the catalog and the fault script; neither may be used in main after this.
  packageserver::PackageServer server(std::move(*catalog), std::move(faults),
                                      peers::StderrLog("coralbay-package-server", quiet), limits, encoders);
  // Kilobytes to bytes a second; 0 stays 0, which means no limit.
  server.SetSendRate(rateKilobytes * 1024);
  // Comes after the construction because the server now owns the catalog. --quiet hides the
  // message about the missing files, not this work.
  if (missing > 0) server.BuildFreshEncodings();
  return peers::ServeUntilStopped("coralbay-package-server", server, listen, quiet);
}
