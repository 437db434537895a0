#pragma once

namespace quandor::cli {

// Ctrl-C ends a long-running command cleanly, and so do SIGTERM (sent by
// `kill`, `timeout` or a service manager), SIGHUP (a closed terminal or SSH
// session) and, on Windows, Ctrl-Break: the handler only raises a flag, and
// the command's own loop looks at it between steps, so the adapter is
// restored and the simulator's state saved.
//
// So does a standard output that can no longer be written (a reader such as
// `head` that has had enough): SIGPIPE is ignored, and the command stops at
// its next safe point, after what it did was logged.
void CatchInterrupt();
// Whether the command should stop: the flag is raised, or standard output
// is closed.
bool Interrupted();
// Whether writing to standard output has failed.
bool OutputClosed();
// What Ctrl-C does: raises the flag. Tests raise it this way where no signal
// can be sent (on Windows).
void RaiseInterrupt();

}  // namespace quandor::cli
