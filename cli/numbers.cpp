#include "cli/numbers.h"

#include <charconv>

namespace quandor::cli {

std::optional<long> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign after the prefix; only digits may follow.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

CLI::Validator NumberIn(long min, long max) {
    const std::string range = std::to_string(min) + ".." + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            const std::optional<long> value = ParseNumber(text);
            if (!value) return "'" + text + "' is not a number (write it in decimal or as 0x hex)";
            if (*value < min || *value > max) return "'" + text + "' is outside " + range;
            text = std::to_string(*value);
            return {};
        },
        range);
}

}  // namespace quandor::cli
