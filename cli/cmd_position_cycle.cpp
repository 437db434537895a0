/*
 * Runs the servo back and forth between its angle limits and prints a line at each reversal.
 * CycleCommand identifies the servo, then gives RunCycle its hooks: onStarted takes over the
 * limits, onTick prints and decides whether to go on, stopAsked looks for Ctrl-C. The hooks share
 * limits, printed and stall with CycleCommand by reference, and stall is read after the run to
 * choose the exit code.
 */
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/numbers.h"
#include "cli/position.h"
#include "common/counted.h"
#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "sim/cycle_time.h"

namespace quandor::cli {

namespace {

// A leg that was no full traverse gets its ticks but no figures, and a full one without measured
// figures is reported as untimed. Only the last case reads figures, so only there do they have to
// hold a measurement.
void PrintReversal(int number, const Reversal& r, const AngleLimits& limits,
                   const SpeedFigures& figures) {
    const int at = r.atMinimum ? limits.minimum : limits.maximum;
    const char* side = r.atMinimum ? "minimum" : "maximum";
    if (!r.fullTraverse) {
        std::printf("reversal %d at %s %d after %s: from where the servo stood, not timed\n",
                    number, side, at, Counted(static_cast<long long>(r.ticks), "tick").c_str());
    } else if (!r.figuresMeasured) {
        std::printf("reversal %d at %s %d in the same tick: nothing to time\n", number, side, at);
    } else {
        std::printf("reversal %d at %s %d after %s (%lld ms): S/60:%.2f rpm:%d\n", number, side, at,
                    Counted(static_cast<long long>(r.ticks), "tick").c_str(),
                    static_cast<long long>(r.ticks * kTickMs),
                    static_cast<double>(figures.secPer60), figures.rpm);
    }
    std::fflush(stdout);
}

int CycleCommand(Session& session, int count) {
    CServoUsb& link = session.Link();
    ServoTable table = StartingTable();
    if (!TakeServoForPosition(link, table)) return kExitDevice;

    AngleLimits limits;
    int printed = 0;
    CycleRunHooks hooks;
    hooks.onStarted = [&](const AngleLimits& started) {
        limits = started;
        // Caught before the first line, so that a script that sees it can
        // stop the run cleanly.
        CatchInterrupt();
        std::printf("cycling between %d and %d\n", limits.minimum, limits.maximum);
        std::fflush(stdout);
    };
    std::optional<Stall> stall;
    hooks.onTick = [&](const CycleTick& tick, int) {
        // The stall is kept outside the hook because returning false also ends a run that has
        // reached its count. The Finished case below uses the saved value to tell the two apart.
        if (tick.stall) {
            stall = tick.stall;
            return false;
        }
        for (int i = 0; i < tick.reversalCount; ++i) {
            PrintReversal(++printed, tick.reversals[static_cast<std::size_t>(i)], limits,
                          tick.figures);
            // One tick can carry several reversals, so the count is checked after each line. With
            // --count 3 and two already printed, a tick holding two reversals prints the third and
            // leaves out the fourth. A count of 0 never stops the run here.
            if (count > 0 && printed >= count) return false;
        }
        return true;
    };
    hooks.stopAsked = Interrupted;
    sim::KeepSimulatorTime(session.Simulator(), hooks.clock);
    PositionCycle cycle;
    const CycleRunResult run = RunCycle(link, table, cycle, {}, hooks);
    switch (run.end) {
        case CycleEnd::Stopped:
            return kExitOk;
        case CycleEnd::Finished:
            if (!stall) return kExitOk;
            // The servo is left with the goal it cannot reach, as after any
            // end of the cycle: its own overload protection is what guards it.
            std::fprintf(stderr, "%s: it is blocked, or the limit lies beyond its reach\n",
                         Describe(*stall).c_str());
            return kExitDevice;
        case CycleEnd::StartFailed:
            std::fprintf(stderr, "%s (%s: %s)\n", MessageFor(run.start.result),
                         StepOf(run.start.result), Describe(run.start.link).c_str());
            return kExitDevice;
        case CycleEnd::TickFailed:
            std::fprintf(stderr, "%s (%s: %s)\n", MessageFor(run.failure.outcome),
                         run.failure.failedStep, Describe(run.failure.link).c_str());
            return kExitDevice;
    }
    // Reached only when run.end holds a value without a case above.
    return kExitDevice;
}

}  // namespace

void AddPositionCycle(CLI::App& position, CommandList& commands) {
    CLI::App* command = position.add_subcommand(
        "cycle",
        "Drive the servo back and forth between its angle limits as the page's cycle does, "
        "printing the traverse time, seconds per 60 degrees and rpm at each reversal. Ctrl-C "
        "ends it. A servo that gets no closer to its limit by 5 units in 3 s ends it with exit "
        "status 2, naming the limit and where the servo stands. On --simulate without a "
        "timing model it runs on the simulator's clock, about twenty times faster");
    // The option keeps a reference to this int and the action reads it after this function has
    // returned, so the lambda's shared_ptr has to keep it alive.
    auto count = std::make_shared<int>(0);
    command->add_option("--count", *count, "stop after this many reversals; 0 runs until Ctrl-C")
        ->transform(NumberIn(0, 1000000))
        ->capture_default_str();
    commands.push_back(
        {command, [count](Session& session) { return CycleCommand(session, *count); }});
}

}  // namespace quandor::cli
