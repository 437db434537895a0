#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>

#include "link/servo_usb.h"
#include "motion/position_cycle.h"
#include "table/servo_table.h"

namespace quandor {

// The time a cycle run keeps: the steady clock and a real sleep unless a
// test gives a virtual clock whose sleep moves it.
struct CycleClock {
    using clock = std::chrono::steady_clock;
    std::function<clock::time_point()> now = [] { return clock::now(); };
    std::function<void(clock::time_point)> sleepUntil = [](clock::time_point t) {
        std::this_thread::sleep_until(t);
    };
};

enum class CycleEnd {
    Stopped,      // the stop token or stopAsked, or stopped before it started
    Finished,     // onTick said enough
    StartFailed,  // a step of the start failed: start says which
    TickFailed,   // a tick's status read or goal write failed: failure says which
};

struct [[nodiscard]] CycleRunResult {
    CycleEnd end = CycleEnd::Stopped;
    CycleStartResult start;  // Ok unless the start failed
    CycleTick failure;       // the failed tick, for TickFailed
    std::int64_t ticks = 0;  // ticks run, the failed or stopped one included
};

// What the caller of a run sees of it. Every hook runs on the run's thread,
// between ticks; none may wait for anything that waits for the run.
struct CycleRunHooks {
    // Once after a good start, before the first tick; the limits the cycle
    // drives between.
    std::function<void(const AngleLimits& limits)> onStarted;
    // After each tick that went well, with the periods of kTick it covers
    // (more than 1 after an overrun). False ends the run as Finished.
    std::function<bool(const CycleTick& tick, int periods)> onTick;
    // Asked wherever the stop token is, for a stop that cannot come as a
    // token (a flag raised by a signal handler); true ends the run as
    // Stopped.
    std::function<bool()> stopAsked;
    CycleClock clock;
};

// Runs the position cycle on the calling thread until it is stopped, a
// step fails or onTick ends it: starts it (StartCycle, then
// PositionCycle::Begin), then ticks every kTick on the clock. Ticks never
// overlap; the periods that began while a tick ran are skipped and counted
// into the next tick's periods. A stop is looked at before the start, before
// every tick and between ticks: the pause sleeps in slices of at most one
// tick and checks it after each, so a stop ends it within a tick and needs
// no wake-up from the thread that asks for it. A tick that fails while a
// stop was being asked for still ends as TickFailed: the exchange did fail.
CycleRunResult RunCycle(CServoUsb& link, ServoTable& table, PositionCycle& cycle,
                        std::stop_token stop, const CycleRunHooks& hooks = {});

}  // namespace quandor
