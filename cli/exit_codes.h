#pragma once

namespace quandor::cli {

// Scripts tell the kinds of failure apart by these.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,    // bad arguments or numbers
    kExitDevice = 2,   // no adapter, no servo, a failed exchange
    kExitBadFile = 3,  // the simulator's state file is unreadable, corrupt or unwritable
};

}  // namespace quandor::cli
