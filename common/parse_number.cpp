/*
 * Strips the sign, then the 0x prefix, and hands the remaining digits to from_chars: "-0x10" is
 * read as 10 in base 16 and returned as -16.
 */
#include "common/parse_number.h"

#include <charconv>

namespace quandor {

std::optional<long> ParseNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // A bare "0x" is too short for a prefix: it is read as decimal, stops at the x and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // from_chars would take a second sign after the prefix; only digits may follow.
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // "12a" leaves end short of the text; a value too big for long sets error.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace quandor
