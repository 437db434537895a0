#pragma once

#include <chrono>

namespace quandor {

// The position page's beat: one tick of the cycle, one poll of the servo's
// status. The cycle's figures count ticks of this length rather than read
// a clock.
constexpr std::chrono::milliseconds kTick{20};
constexpr int kTickMs = static_cast<int>(kTick.count());

}  // namespace quandor
