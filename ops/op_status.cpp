#include "ops/op_status.h"

namespace quandor {

std::string OpStatus::Describe() const {
    if (Ok()) return {};
    return failedStep + ": " + quandor::Describe(link);
}

}  // namespace quandor
