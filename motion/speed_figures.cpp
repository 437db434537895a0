#include "motion/speed_figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandor {

bool UpdateSpeedFigures(SpeedFigures& figures, std::int64_t ticks, int minLimit, int maxLimit) {
    if (ticks <= 0) return false;
    const auto elapsedMs = static_cast<double>(ticks * kTickMs);
    const auto span = static_cast<float>((maxLimit - minLimit) * kDegreesPerUnit);
    // Dividing by a zero span is meant: equal limits read as infinitely slow.
    const double secPer60 = span == 0.0f ? std::numeric_limits<double>::infinity()
                                         : elapsedMs / static_cast<double>(span) * 60.0 / 1000.0;
    figures.secPer60 = static_cast<float>(secPer60);
    // Converting infinity or NaN to an int is undefined: those read as 0 rpm.
    // Reversed limits give a negative time and so a negative rpm, as the
    // formula has it.
    const float s = figures.secPer60;
    if (!std::isfinite(s) || s == 0.0f) {
        figures.rpm = 0;
        return true;
    }
    const float rpm = 60.0f * (1.0f / (s * 6.0f));
    // At least one tick over at most the whole 16-bit span keeps |rpm| far
    // below an int's range; the clamp keeps the conversion defined regardless.
    constexpr float kIntLimit = 2147483520.0f;  // the largest float below 2^31
    figures.rpm = static_cast<int>(std::clamp(rpm, -kIntLimit, kIntLimit));
    return true;
}

}  // namespace quandor
