#pragma once

#include <string>

#include "ops/fail_messages.h"
#include "ops/op_status.h"
#include "table/setting_rules.h"

namespace quandor {

// What a settings operation did: whether every exchange went through (and
// if not, the one that failed and why), and the entries the program page
// logs for it (on a failure, just the one).
struct [[nodiscard]] OpResult {
    LogEntries log;
    OpStatus status;
};

}  // namespace quandor
