#pragma once

#include <string>

#include "ops/fail_messages.h"
#include "ops/op_status.h"
#include "table/setting_rules.h"

namespace quandor {

// What a settings operation did: whether every exchange went through, and
// the entries the program page logs for it (on a failure, just the one).
struct OpResult {
    bool ok = true;
    LogEntries log;
    OpStatus status;  // the exchange that failed and why, for the command line
};

}  // namespace quandor
