#pragma once

#include <chrono>
#include <mutex>

namespace quandor::sim {

// The simulator's time: the steady clock plus whatever time was skipped
// virtually. Under the "none" timing model a read that can never be answered
// skips its timeout instead of sleeping, so failure tests stay fast while the
// motion model still sees the time pass.
class SimClock {
public:
    using clock = std::chrono::steady_clock;
    using time_point = clock::time_point;
    using duration = clock::duration;

    time_point Now() const {
        std::lock_guard lock(mutex_);
        return clock::now() + skipped_;
    }
    void Skip(duration d) {
        std::lock_guard lock(mutex_);
        skipped_ += d;
    }
    // Waits for real until the simulator's time reaches t.
    void SleepUntil(time_point t) const;

private:
    mutable std::mutex mutex_;
    duration skipped_{};
};

}  // namespace quandor::sim
