#pragma once

#include <string>
#include <string_view>

namespace quandor {

// A count with its noun for a message: "1 block", "0 blocks", "4 blocks".
// Only for nouns that take a plain "s".
inline std::string Counted(long long n, std::string_view noun) {
    std::string text = std::to_string(n) + " ";
    text += noun;
    if (n != 1) text += 's';
    return text;
}

}  // namespace quandor
