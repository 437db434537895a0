#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/parse_number.h"

namespace quandor::cli {

using quandor::ParseNumber;

// Accepts a number in min..max and rewrites it in decimal, so that the
// option's own conversion sees plain digits; anything else is a usage error
// that names the value and the range.
CLI::Validator NumberIn(long min, long max);

}  // namespace quandor::cli
