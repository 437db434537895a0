// A long run of the position cycle against the simulated adapter at the
// full-speed timing model, in real time, to show that nothing grows: the
// process's resident memory is printed when the cycle has started, once a
// minute, and at the end.
//
// Usage: soak_bench [--minutes M | --seconds S]   (ten minutes by default)
//
// Exits 1 when the resident memory at the end is more than 1 MB above the
// start, or when the cycle fails.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "link/servo_usb.h"
#include "motion/cycle_timer.h"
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
        IdentifyServo(link, table, IdentifyMode::Position).result != IdentifyResult::Ok ||
        !StartCycle(link, table).Ok()) {
        std::fprintf(stderr, "the cycle did not start on the simulated servo\n");
        return 1;
    }

    PositionCycle cycle;
    cycle.Begin();
    std::atomic<long> ticks{0}, reversals{0};
    std::atomic<bool> failed{false};
    CycleTimer timer;
    const bool started = timer.Start(
        [&](int periods, std::stop_token stop) {
            const CycleTick tick = cycle.Tick(link, table, periods, stop);
            ++ticks;
            reversals += tick.reversalCount;
            return tick.outcome != CycleTick::Outcome::Failed;
        },
        [&] { failed = true; });
    if (!started) {
        std::fprintf(stderr, "the cycle timer did not start\n");
        return 1;
    }
    // The start is taken once the cycle runs, so that it counts what the run
    // itself holds from then on, not the setting up.
    while (ticks == 0 && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = ResidentKb();
    const auto wall0 = Clock::now();
    std::printf("position cycle, full-speed timing, %lld s\n",
                static_cast<long long>(length->count()));
    std::printf("  start: resident %s\n", Kb(start).c_str());
    std::fflush(stdout);

    auto nextReport = wall0 + std::chrono::minutes(1);
    while (!failed && Clock::now() - wall0 < *length) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (Clock::now() >= nextReport) {
            const auto minutes =
                std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - wall0).count();
            std::printf("  %3lld min: resident %s, ticks %ld, reversals %ld, packets kept %zu\n",
                        static_cast<long long>(minutes), Kb(ResidentKb()).c_str(), ticks.load(),
                        reversals.load(), adapter.Received().size());
            std::fflush(stdout);
            nextReport += std::chrono::minutes(1);
        }
    }
    timer.Stop();
    const auto end = ResidentKb();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    std::printf("  end:   resident %s after %.0f s, %ld ticks, %ld reversals\n", Kb(end).c_str(),
                wall, ticks.load(), reversals.load());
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
