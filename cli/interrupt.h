#pragma once

namespace quandor::cli {

// Ctrl-C (or SIGTERM) ends a long-running command cleanly: the handler only raises a
// flag, and the command's own loop looks at it between steps.
void CatchInterrupt();
bool Interrupted();

}  // namespace quandor::cli
