#pragma once

// SIGINT and SIGTERM stop a peer's event loop cleanly: the handler only asks
// the loop to stop (async-signal-safe), and the loop closes every client
// before Run returns.

#include "peers/common/EventLoop.h"

namespace peers {

// Routes SIGINT and SIGTERM to loop.Stop() (also when the shell that started
// the program in the background had them ignored) and ignores SIGPIPE. One
// loop per process; call before Run.
void StopOnSignals(EventLoop& loop);

}  // namespace peers
