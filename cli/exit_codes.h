#pragma once

namespace quandor::cli {

// Scripts tell the kinds of failure apart by these.
enum ExitCode : int {
    kExitOk = 0,
    kExitUsage = 1,   // bad arguments or numbers
    kExitDevice = 2,  // no adapter, no servo, a failed exchange
    // A file that cannot be used: the simulator's state file unreadable,
    // corrupt or unwritable; a parameter file missing, short, unwritable or
    // of another firmware family ("Firmware Version error").
    kExitBadFile = 3,
    kExitDiffer = 4,  // settings diff: the servo and the file differ
};

}  // namespace quandor::cli
