#pragma once

#include <string>

#include "link/servo_usb.h"

namespace quandor {

// The outcome of a sequence of exchanges: every exchange went through, or
// the one it stopped at and why. The command line and the trace say which.
struct [[nodiscard]] OpStatus {
    std::string failedStep;  // "ping on ID 254", "write of TorqueEnable"; empty when all went
    LinkResult link;         // the failed exchange's result

    bool Ok() const { return failedStep.empty(); }
    // "ping on ID 254: timeout"; "" when Ok.
    std::string Describe() const;

    static OpStatus Failed(std::string step, const LinkResult& link) {
        return {std::move(step), link};
    }
};

}  // namespace quandor
