// Rewrites every record of a save file over and over until it is killed.
// The crash-safety test starts it and kills it at random moments.
//
//   velora_saves_crash_writer <save file> <records>
//
// Record k always holds the name "Player k" and a credit whose last five
// digits are 2000 + k, so the test can tell a whole record of any round from
// a damaged one. One byte on standard output reports the first finished write.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "velora/saves/SaveCreditToFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <save file> <records>\n", argv[0]);
    return 2;
  }
  TSaveCreditToFile saves;
  saves.SetSaveFile(argv[1]);
  const int records = std::stoi(argv[2]);
  bool reported = false;
  for (std::uint32_t round = 1;; ++round) {
    for (int k = 0; k < records; ++k) {
      const std::uint32_t credit = round * 100000 + 2000 + static_cast<std::uint32_t>(k);
      const SaveResult<int> written = saves.WriteSave(credit, "Player " + std::to_string(k), k);
      if (!written.ok()) {
        std::fprintf(stderr, "%s\n", written.error().c_str());
        return 1;
      }
      if (!reported) {
        reported = ::write(STDOUT_FILENO, "w", 1) == 1;
      }
    }
  }
}
