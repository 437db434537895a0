// A long run of the position cycle against the simulated adapter at the
// full-speed timing model, in real time, to show that nothing grows: the
// process's resident memory is printed when the cycle has started, once a
// minute, and at the end.
//
// Usage: soak_bench [--minutes M | --seconds S]   (ten minutes by default)
//
// Exits 1 when the resident memory at the end is more than 1 MB above the
// start, or when the cycle fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "link/servo_usb.h"
#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "ops/identify.h"
#include "sim/simulated_adapter.h"

namespace {

using namespace quandor;
using Clock = std::chrono::steady_clock;

constexpr long kAllowedGrowthKb = 1024;

// The resident set in kB, from /proc; nothing where there is no /proc.
std::optional<long> ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return std::nullopt;
}

std::string Kb(std::optional<long> kb) {
    return kb ? std::to_string(*kb) + " kB" : std::string("unknown (no /proc here)");
}

// The length of the run from the arguments; nothing on a bad argument.
std::optional<std::chrono::seconds> Length(int argc, char** argv) {
    if (argc == 1) return std::chrono::minutes(10);
    if (argc != 3) return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || n < 1 || n > 100000) return std::nullopt;
    if (std::strcmp(argv[1], "--minutes") == 0) return std::chrono::minutes(n);
    if (std::strcmp(argv[1], "--seconds") == 0) return std::chrono::seconds(n);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    const auto length = Length(argc, argv);
    if (!length) {
        std::fprintf(stderr, "usage: soak_bench [--minutes M | --seconds S]\n");
        return 2;
    }
    sim::SimOptions options;
    options.timing = sim::Timing::Full;
    auto owned = std::make_unique<sim::SimulatedAdapter>(options);
    sim::SimulatedAdapter& adapter = *owned;
    CServoUsb link(std::move(owned));
    ServoTable table = StartingTable();
    if (!link.Open().opened ||
        IdentifyServo(link, table, IdentifyMode::Position).result != IdentifyResult::Ok) {
        std::fprintf(stderr, "the simulated servo was not found\n");
        return 1;
    }

    // The run ticks on this thread; its hooks report as it goes.
    PositionCycle cycle;
    long ticks = 0, reversals = 0;
    std::optional<long> start;
    Clock::time_point wall0 = Clock::now(), nextReport{};  // wall0 again at the first tick
    CycleRunHooks hooks;
    hooks.onTick = [&](const CycleTick& tick, int) {
        ++ticks;
        reversals += tick.reversalCount;
        const auto now = Clock::now();
        if (ticks == 1) {
            // Taken once the cycle runs, so that it counts what the run
            // itself holds from then on, not the setting up.
            start = ResidentKb();
            wall0 = now;
            nextReport = wall0 + std::chrono::minutes(1);
            std::printf("position cycle, full-speed timing, %lld s\n",
                        static_cast<long long>(length->count()));
            std::printf("  start: resident %s\n", Kb(start).c_str());
            std::fflush(stdout);
        } else if (now >= nextReport) {
            const auto minutes =
                std::chrono::duration_cast<std::chrono::minutes>(now - wall0).count();
            std::printf("  %3lld min: resident %s, ticks %ld, reversals %ld, packets kept %zu\n",
                        static_cast<long long>(minutes), Kb(ResidentKb()).c_str(), ticks, reversals,
                        adapter.Received().size());
            std::fflush(stdout);
            nextReport += std::chrono::minutes(1);
        }
        return now - wall0 < *length;
    };
    const CycleRunResult run = RunCycle(link, table, cycle, {}, hooks);
    if (run.end == CycleEnd::StartFailed) {
        std::fprintf(stderr, "the cycle did not start on the simulated servo\n");
        return 1;
    }
    const bool failed = run.end == CycleEnd::TickFailed;
    const auto end = ResidentKb();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("  end:   resident %s after %.0f s, %ld ticks, %ld reversals\n", Kb(end).c_str(),
                wall, ticks, reversals);
    if (failed) {
        std::printf("  the cycle failed\n");
        return 1;
    }
    if (start && end) {
        const long growth = *end - *start;
        std::printf("  growth %ld kB (allowed %ld kB): %s\n", growth, kAllowedGrowthKb,
                    growth <= kAllowedGrowthKb ? "flat" : "GROWS");
        return growth <= kAllowedGrowthKb ? 0 : 1;
    }
    return 0;
}
