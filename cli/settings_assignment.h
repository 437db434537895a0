#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "table/servo_table.h"

namespace quandor::cli {

// How the page changes a setting, and so how `settings set` sends it.
enum class Control {
    Slider,      // held to the slider's range, then coupled
    Edit,        // range check with its limit entry
    FailSafe,    // the button, sent at once
    Direction,   // the button, sent at once
    Resolution,  // radio index, sent at once
    DeadBand,    // radio index, sent at once
};

// One NAME=VALUE of `settings set`.
struct Assignment {
    std::string name;
    Control control;
    std::uint8_t address;  // the field (for the radio groups, their first field)
    int value;             // a number held to +-100000, a word's or a button's index
    long asked = 0;        // the number as given, for what the report says was asked
};

// The angle limits the assignments would leave the servo with (each held to
// its slider's range, the servo's own where none is given) when the minimum
// ends above the maximum: a message naming both values. Nothing otherwise,
// and nothing without the servo's settings unless both limits are given.
std::optional<std::string> CrossedAngleLimits(const std::vector<Assignment>& assignments,
                                              const ServoTable* servo);

// The order to apply the assignments in: the angle limits first, the one
// that moves past the other limit's present value before the other, so that
// no step crosses them and drags the fail-safe angle out of the new limits,
// and a fail-safe angle given with them is held to the new limits, not the
// old. Everything else keeps its order.
std::vector<Assignment> OrderForApplying(std::vector<Assignment> assignments,
                                         const ServoTable& servo);

// One line per field that the page's rules made differ from what was given
// or from what the servo held, in the style of `settings write`: "Torque:
// asked 5000, sent 1023" for a value given, "FailSafeAngle: servo 512, sent
// 700" for a field another one dragged along.
void PrintChanged(const std::vector<Assignment>& assignments, const ServoTable& servo,
                  const ServoTable& sent);

}  // namespace quandor::cli
