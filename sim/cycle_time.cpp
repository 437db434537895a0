/*
 * Runs a cycle clock on a simulator's frozen time and later thaws it; without a simulator, or with
 * timing other than None, both calls do nothing.
 */
#include "sim/cycle_time.h"

#include <chrono>
#include <thread>

#include "sim/simulated_adapter.h"

namespace quandor::sim {

void KeepSimulatorTime(SimulatedAdapter* simulator, CycleClock& clock) {
    if (!simulator || simulator->Options().timing != Timing::None) return;
    SimClock& time = simulator->Clock();
    time.Freeze();
    // Both lambdas hold the simulator's clock by reference, so it must outlive them.
    clock.now = [&time] { return time.Now(); };
    clock.sleepUntil = [&time](CycleClock::clock::time_point until) {
        time.SleepUntil(until);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
}

void ReturnSimulatorTime(SimulatedAdapter* simulator) {
    if (!simulator || simulator->Options().timing != Timing::None) return;
    simulator->Clock().Thaw();
}

}  // namespace quandor::sim
