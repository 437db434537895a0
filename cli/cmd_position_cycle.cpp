#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/numbers.h"
#include "cli/position.h"
#include "common/counted.h"
#include "motion/cycle_timer.h"
#include "motion/position_cycle.h"

namespace quandor::cli {

namespace {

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

int RunCycle(Session& session, int count) {
    CServoUsb& link = session.Link();
    ServoTable table = StartingTable();
    if (!TakeServoForPosition(link, table)) return kExitDevice;
    const CycleStartResult start = StartCycle(link, table);
    if (!start.Ok()) {
        std::fprintf(stderr, "%s (%s: %s)\n", MessageFor(start.result), StepOf(start.result),
                     Describe(start.link).c_str());
        return kExitDevice;
    }
    // Caught before the first line, so that a script that sees it can stop
    // the run cleanly.
    CatchInterrupt();
    const AngleLimits limits = LimitsOf(table);
    std::printf("cycling between %d and %d\n", limits.minimum, limits.maximum);
    std::fflush(stdout);

    PositionCycle cycle;
    cycle.Begin();
    std::atomic<bool> done{false}, failed{false};
    CycleTick failure;  // written by the timer's thread before it ends
    int printed = 0;    // the timer's thread alone counts and prints until it is joined
    CycleTimer timer;
    const bool started = timer.Start(
        [&](int periods, std::stop_token stop) {
            if (done || Interrupted()) return true;  // ending: no more goals
            const CycleTick tick = cycle.Tick(link, table, periods, stop);
            if (tick.outcome == CycleTick::Outcome::Failed) {
                failure = tick;
                return false;
            }
            for (int i = 0; i < tick.reversalCount && !done; ++i) {
                PrintReversal(++printed, tick.reversals[static_cast<std::size_t>(i)], limits,
                              tick.figures);
                if (count > 0 && printed >= count) done = true;
            }
            return true;
        },
        [&] { failed = true; });
    if (!started) {
        std::fprintf(stderr, "Could not start the cycle timer\n");
        return kExitDevice;
    }
    while (!done && !failed && !Interrupted())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.Stop();
    if (failed) {
        std::fprintf(stderr, "%s (%s: %s)\n", MessageFor(CycleTick::Outcome::Failed),
                     failure.failedStep, Describe(failure.link).c_str());
        return kExitDevice;
    }
    return kExitOk;
}

}  // namespace

void AddPositionCycle(CLI::App& position, CommandList& commands) {
    CLI::App* command = position.add_subcommand(
        "cycle",
        "Drive the servo back and forth between its angle limits as the page's cycle does, "
        "printing the traverse time, seconds per 60 degrees and rpm at each reversal. Ctrl-C "
        "ends it");
    auto count = std::make_shared<int>(0);
    command->add_option("--count", *count, "stop after this many reversals; 0 runs until Ctrl-C")
        ->transform(NumberIn(0, 1000000))
        ->capture_default_str();
    commands.push_back({command, [count](Session& session) { return RunCycle(session, *count); }});
}

}  // namespace quandor::cli
