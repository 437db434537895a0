/*
 * Makes the validator that numeric options share, checking the text and normalising it in one
 * step.
 */
#include "cli/numbers.h"

namespace quandor::cli {

CLI::Validator NumberIn(long min, long max) {
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            const std::optional<long> value = ParseNumber(text);
            if (!value) return "'" + text + "' is not a number (write it in decimal or as 0x hex)";
            if (*value < min || *value > max) return "'" + text + "' is outside " + range;
            // With 0..255, "0x10" is rewritten as "16" and "256" is refused; the empty string
            // returned next means accepted.
            text = std::to_string(*value);
            return {};
        },
        range);
}

}  // namespace quandor::cli
