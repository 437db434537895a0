#include "sim/sim_clock.h"

#include <thread>

namespace quandor::sim {

void SimClock::SleepUntil(time_point t) const {
    duration skipped;
    {
        std::lock_guard lock(mutex_);
        skipped = skipped_;
    }
    std::this_thread::sleep_until(t - skipped);
}

}  // namespace quandor::sim
