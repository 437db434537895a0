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
        return (frozen_ ? frozenAt_ : clock::now()) + skipped_;
    }
    void Skip(duration d) {
        std::lock_guard lock(mutex_);
        skipped_ += d;
    }
    // Stops the real clock: from then on only Skip (and SleepUntil) move the
    // simulator's time. For tests that step the motion model or the
    // bootloader themselves, so that however slowly the machine runs their
    // steps, no time passes between them that they did not ask for.
    void Freeze() {
        std::lock_guard lock(mutex_);
        if (!frozen_) frozenAt_ = clock::now();
        frozen_ = true;
    }
    // Lets the real clock run again from where the frozen one stands, so
    // that the simulator's time never goes back: a run that froze it for a
    // while leaves the motion model and the bootloader's pauses as they were.
    void Thaw() {
        std::lock_guard lock(mutex_);
        if (!frozen_) return;
        skipped_ += frozenAt_ - clock::now();
        frozen_ = false;
    }
    // Waits until the simulator's time reaches t: for real, or on a frozen
    // clock by skipping to t.
    void SleepUntil(time_point t);

private:
    mutable std::mutex mutex_;
    duration skipped_{};
    bool frozen_ = false;
    time_point frozenAt_{};
};

}  // namespace quandor::sim
