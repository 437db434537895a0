#pragma once

#include <functional>

namespace quandor {

// Turns SIGTERM, SIGINT and SIGHUP into a call of onSignal on the thread of
// the event loop, so that a program ended by a signal (a logout, `kill`, a
// service manager) ends as closing its window does, saving what closing
// saves. Only a byte written to a pipe happens in the handler. A later call
// replaces onSignal; an empty one gives the signals back their default
// action, for when whatever onSignal ends is gone. Does nothing where there
// are no such signals.
void EndOnTerminationSignals(std::function<void()> onSignal);

}  // namespace quandor
