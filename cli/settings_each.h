#pragma once

#include <string>

#include "cli/commands.h"

namespace quandor::cli {

struct EachOptions {
    std::string file;
    bool each = false;
    int count = 0;  // 0: until Ctrl-C or SIGTERM
    std::string log;
};
// settings write --each: a row of servos from one file.
int RunSettingsEach(Session& session, const EachOptions& options);

}  // namespace quandor::cli
