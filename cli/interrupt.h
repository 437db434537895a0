#pragma once

namespace quandor::cli {

// Ctrl-C ends a long-running command cleanly, and so does SIGTERM (sent by
// `kill`, `timeout` or a service manager) and, on Windows, Ctrl-Break: the
// handler only raises a flag, and the command's own loop looks at it between
// steps, so the adapter is restored and the simulator's state saved.
void CatchInterrupt();
bool Interrupted();
// What Ctrl-C does: raises the flag. Tests raise it this way where no signal
// can be sent (on Windows).
void RaiseInterrupt();

}  // namespace quandor::cli
