#include "motion/cycle_timer.h"

#include <system_error>

namespace quandor {

CycleTimer::CycleTimer(clock::duration period)
    : period_(period), launcher_([](std::function<void(std::stop_token)> body) {
          return std::jthread(std::move(body));
      }) {}

CycleTimer::~CycleTimer() {
    Stop();
}

bool CycleTimer::Start(TickFn tick, FailFn onFailure) {
    if (thread_.joinable()) return false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    try {
        thread_ = launcher_([this, tick = std::move(tick), onFailure = std::move(onFailure)](
                                const std::stop_token& stop) { Run(stop, tick, onFailure); });
    } catch (const std::system_error&) {
        return false;
    }
    return thread_.joinable();
}

void CycleTimer::Stop() {
    if (!thread_.joinable()) return;
    // The token first, so that the woken loop finds it stopped.
    thread_.request_stop();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) return;
    thread_.join();
}

void CycleTimer::Run(const std::stop_token& stop, const TickFn& tick, const FailFn& onFailure) {
    clock::time_point next = clock::now() + period_;
    int periods = 1;
    while (true) {
        {
            // Wakes early only when a stop is requested.
            std::unique_lock lock(mutex_);
            wake_.wait_until(lock, next, [this] { return stopping_; });
        }
        if (stop.stop_requested()) return;
        if (!tick(periods, stop)) {
            if (!stop.stop_requested() && onFailure) onFailure();
            return;
        }
        // The next period that has not begun yet; those that began while the
        // tick ran are skipped, but still count.
        const clock::time_point now = clock::now();
        periods = 0;
        do {
            next += period_;
            ++periods;
        } while (next <= now);
    }
}

}  // namespace quandor
