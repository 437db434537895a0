#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quandor::cli {

// A whole number written in decimal or as 0x hex, with an optional minus
// sign. A leading zero does not mean octal: "010" is ten, as a user typing a
// register address expects. Nothing else may follow the digits.
std::optional<long> ParseNumber(std::string_view text);

// Accepts a number in min..max and rewrites it in decimal, so that the
// option's own conversion sees plain digits; anything else is a usage error
// that names the value and the range.
CLI::Validator NumberIn(long min, long max);

}  // namespace quandor::cli
