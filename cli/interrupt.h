#pragma once

namespace quandor::cli {

// Ctrl-C (or SIGTERM) ends a long-running command cleanly: the handler only raises a
// flag, and the command's own loop looks at it between steps.
void CatchInterrupt();
bool Interrupted();
// What Ctrl-C does: raises the flag. Tests raise it this way where no signal
// can be sent (on Windows).
void RaiseInterrupt();

}  // namespace quandor::cli
