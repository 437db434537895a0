#pragma once

#include <string>

#include "ops/op_status.h"
#include "table/setting_rules.h"

namespace quandor {

// The entry every failed register write of the program page ends with.
inline constexpr const char* kWriteFail = "Write Servo Fail!";
inline constexpr const char* kReadFail = "Read Servo Fail!";

// What a settings operation did: whether every exchange went through, and
// the entries the program page logs for it (on a failure, just the one).
struct OpResult {
    bool ok = true;
    LogEntries log;
    OpStatus status;  // the exchange that failed and why, for the command line
};

}  // namespace quandor
