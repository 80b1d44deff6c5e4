#include "install/platform/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <system_error>

extern char** environ;

namespace install {

namespace fs = std::filesystem;

bool StartProgram(const fs::path& program) {
  // Only a file that cannot be run gets the bit: a client on a read-only
  // disc, or owned by someone else, is started as it is. A refused chmod is
  // no failure of its own: the start tells whether the program can run.
  if (::access(program.c_str(), X_OK) != 0) {
    std::error_code error;
    fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
  }

  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return false;
  // A spawned program keeps the signals its starter ignores: the installer
  // ignores SIGPIPE while it talks to the package server, and the client
  // must start as it would from the desktop, with every signal at default.
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigmask(&attributes, &unblocked);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string path = program.string();
  char* arguments[] = {path.data(), nullptr};
  pid_t child = 0;
  const int result = posix_spawn(&child, path.c_str(), nullptr, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  return result == 0;
}

}  // namespace install
