#pragma once

#include "motion/cycle_run.h"

namespace quandor::sim {

class SimulatedAdapter;

// Under the simulator without a timing model a position cycle keeps the
// simulator's time, which then moves only as the run sleeps: every run goes
// the same way, and a stall shows after three seconds of the servo's time
// rather than of the user's. A real millisecond a tick keeps a run without
// an end from taking a whole core. Nothing changes on the real adapter
// (simulator null) or under a timing model.
void KeepSimulatorTime(SimulatedAdapter* simulator, CycleClock& clock);

// Gives the simulator its own time back once the run has ended, for a
// front end whose adapter outlives the cycle: the servo then moves to a
// goal again, and the bootloader's pauses pass.
void ReturnSimulatorTime(SimulatedAdapter* simulator);

}  // namespace quandor::sim
