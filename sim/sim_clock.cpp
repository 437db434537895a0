/*
 * Turns a simulator time into a real sleep, taken outside the lock so other threads can read or
 * skip time meanwhile.
 */
#include "sim/sim_clock.h"

#include <thread>

namespace quandor::sim {

void SimClock::SleepUntil(time_point t) {
    duration skipped;
    {
        std::lock_guard lock(mutex_);
        if (frozen_) {
            if (t > frozenAt_ + skipped_) skipped_ = t - frozenAt_;
            return;
        }
        skipped = skipped_;
    }
    std::this_thread::sleep_until(t - skipped);
}

}  // namespace quandor::sim
