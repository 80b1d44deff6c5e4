// coralbay-publish: turns a folder of package folders into the root folder
// of coralbay-package-server.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "peers/packageserver/Publish.h"

namespace {

// Nothing in this program checks the limits listed here; main counts its arguments and leaves the
// rest to Publish, so this text has to follow what Publish refuses.
constexpr char kUsage[] =
    "usage: coralbay-publish SRC DIR\n"
    "\n"
    "Publishes every folder of SRC as a package (\"Lobby\", \"Cashier\", ...) into the\n"
    "new folder DIR, the root for coralbay-package-server --root DIR. Each package\n"
    "gets its package file installed/<name>: its name, its total size and its\n"
    "files. Refused, with nothing written: more than 255 files in a package (its\n"
    "package file counted), a file name longer than 236 bytes or one that is not\n"
    "a plain relative name ('\\', ':', \"..\", control bytes), a file or package of\n"
    "2 GiB or more, symbolic links, and a DIR that exists and is not empty.\n";

}  // namespace

int main(int argc, char** argv) {
  // Help that was asked for goes to stdout with exit code 0; the same text after a wrong argument
  // count goes to stderr with 2.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  std::vector<std::string> report;
  // `error` is read when publishing fails, with exit code 1, and `report` when it succeeds, so a
  // failed run prints nothing on stdout.
  if (!packageserver::Publish(argv[1], argv[2], &error, &report)) {
    std::fprintf(stderr, "coralbay-publish: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& line : report) std::printf("%s\n", line.c_str());
  std::printf("published to %s\n", argv[2]);
  return 0;
}
