#pragma once

#include <optional>
#include <string_view>

namespace quandor {

// A whole number written in decimal or as 0x hex, with an optional sign. A
// leading zero does not mean octal: "010" is ten, as a user typing a register
// address expects. Nothing else may come before or after the digits.
std::optional<long> ParseNumber(std::string_view text);

}  // namespace quandor
