#include "motion/speed_figures.h"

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
    // Converting infinity, NaN or anything out of an int's range is undefined,
    // and a negative time gives no meaningful speed either.
    const float s = figures.secPer60;
    if (!std::isfinite(s) || s <= 0.0f) {
        figures.rpm = 0;
        return true;
    }
    const float rpm = 60.0f * (1.0f / (s * 6.0f));
    figures.rpm =
        rpm < static_cast<float>(std::numeric_limits<int>::max()) ? static_cast<int>(rpm) : 0;
    return true;
}

}  // namespace quandor
