#pragma once

#include <cstdint>

#include "motion/tick.h"

namespace quandor {
// Degrees of travel per position unit.
constexpr double kDegreesPerUnit = 0.21505377;

// What the last reversal measured. Both survive from one run to the next.
struct SpeedFigures {
    float secPer60 = 0.0f;  // seconds the servo takes per 60 degrees
    int rpm = 0;            // revolutions per minute
};

// Recomputes the figures from a traverse of so many ticks between the two
// limits. A traverse of no ticks (two reversals in one tick) measures
// nothing: the figures stay as they were and the result is false.
// Equal limits give an infinite secPer60 and 0 rpm; reversed limits give
// negative figures. rpm is 0 only where secPer60 is 0 or not finite.
bool UpdateSpeedFigures(SpeedFigures& figures, std::int64_t ticks, int minLimit, int maxLimit);

}  // namespace quandor
