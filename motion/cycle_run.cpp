/*
 * Starts a position cycle and ticks it on the calling thread until a stop, a failure or the tick
 * hook ends the run. Deadlines move by whole multiples of kTick, so a late tick does not shift
 * those after it.
 */
#include "motion/cycle_run.h"

#include <algorithm>

#include "motion/tick.h"

namespace quandor {

CycleRunResult RunCycle(CServoUsb& link, ServoTable& table, PositionCycle& cycle,
                        std::stop_token stop, const CycleRunHooks& hooks) {
    const auto stopped = [&] {
        return stop.stop_requested() || (hooks.stopAsked && hooks.stopAsked());
    };
    CycleRunResult result;
    if (stopped()) return result;
    result.start = StartCycle(link, table);
    if (!result.start.Ok()) {
        result.end = CycleEnd::StartFailed;
        return result;
    }
    cycle.Begin();
    if (hooks.onStarted) hooks.onStarted(LimitsOf(table));

    const CycleClock& clock = hooks.clock;
    CycleClock::clock::time_point next = clock.now() + kTick;
    int periods = 1;
    while (true) {
        // The clock is read again after each sleep, so waking early only costs another round and
        // never brings a tick forward.
        for (auto now = clock.now(); now < next; now = clock.now()) {
            if (stopped()) return result;
            clock.sleepUntil(std::min(next, now + kTick));
        }
        if (stopped()) return result;
        const CycleTick tick = cycle.Tick(link, table, periods, stop);
        ++result.ticks;
        if (tick.outcome == CycleTick::Outcome::Stopped) return result;
        if (tick.outcome == CycleTick::Outcome::Failed) {
            result.end = CycleEnd::TickFailed;
            result.failure = tick;
            return result;
        }
        if (hooks.onTick && !hooks.onTick(tick, periods)) {
            result.end = CycleEnd::Finished;
            return result;
        }
        // The next period that has not begun yet; those that began while the
        // tick ran are skipped, but still count.
        const auto now = clock.now();
        // With a 20 ms tick, next at 100 and now at 145, next moves to 120, 140 and 160, and
        // periods ends at 3.
        periods = 0;
        do {
            next += kTick;
            ++periods;
        } while (next <= now);
    }
}

}  // namespace quandor
