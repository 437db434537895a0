#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "motion/tick.h"

namespace quandor {

// A periodic tick on a thread of its own, paced by the steady clock.
//
// Ticks never overlap: the next one starts only after the last returned.
// When a tick overruns, the periods it overran are skipped rather than
// queued, and the next tick is told how many periods passed since the last
// one began.
//
// Stop() is the only way to end a run from outside; it waits for a tick in
// progress. Whatever a tick hands to another thread must therefore be handed
// over without blocking: a tick that waits on a thread that is busy in Stop()
// never returns.
class CycleTimer {
public:
    using clock = std::chrono::steady_clock;
    // Runs one tick; false ends the run as failed. periods >= 1.
    using TickFn = std::function<bool(int periods, std::stop_token stop)>;
    // Called on the timer's thread once after a failed tick, as the thread
    // ends; not called when the run was being stopped anyway.
    using FailFn = std::function<void()>;
    // Starts the thread; tests replace it with one that fails.
    using Launcher = std::function<std::jthread(std::function<void(std::stop_token)>)>;

    static constexpr std::chrono::milliseconds kPeriod = kTick;

    explicit CycleTimer(clock::duration period = kPeriod);
    ~CycleTimer();
    CycleTimer(const CycleTimer&) = delete;
    CycleTimer& operator=(const CycleTimer&) = delete;

    void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

    // Starts ticking one period from now. False when a run is still active or
    // the thread could not be started; nothing ticks then.
    bool Start(TickFn tick, FailFn onFailure = {});

    // Ends the run and waits for its thread. Does nothing when no run is
    // active. From the timer's own thread (a tick) it only asks the run to
    // end.
    void Stop();

    // True from Start() until Stop() joined the thread, also after a failed
    // tick ended the loop.
    bool Active() const { return thread_.joinable(); }

private:
    void Run(const std::stop_token& stop, const TickFn& tick, const FailFn& onFailure);

    clock::duration period_;
    Launcher launcher_;
    // Wakes the pause between ticks when a stop is asked for. A plain
    // condition variable and a flag, not a wait on the stop token: that wait
    // registers a stop callback, and under mingw-w64's threads removing a
    // callback that another thread is running was seen to hang for ever.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::jthread thread_;
};

}  // namespace quandor
