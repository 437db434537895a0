// The position page's timing against the simulated adapter, in real time.
//
// Cycling: the cycle's run drives the servo between its angle limits for a
// while (60 s by default). Printed: the interval between tick starts (median
// and 99th percentile; 20 ms is the goal), how long a tick and a reversal
// take, how many periods were skipped per traverse, and the processor time
// the whole process used, as a share of one core.
//
// Polling: the page's status polling on the calling thread, as the window
// timer runs it on the UI thread: how long each poll keeps that thread busy
// out of every 20 ms, and the processor time it costs.
//
// Usage: position_bench [SECONDS]   (each timing model runs that long)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "link/servo_usb.h"
#include "motion/cycle_run.h"
#include "motion/position_cycle.h"
#include "motion/position_io.h"
#include "ops/identify.h"
#include "sim/simulated_adapter.h"

namespace {

using namespace quandor;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

struct Rig {
    explicit Rig(sim::Timing timing) {
        sim::SimOptions options;
        options.timing = timing;
        auto owned = std::make_unique<sim::SimulatedAdapter>(options);
        adapter = owned.get();
        link = std::make_unique<CServoUsb>(std::move(owned));
        static_cast<void>(link->Open());  // the simulated adapter is always there
        if (IdentifyServo(*link, table, IdentifyMode::Position).result != IdentifyResult::Ok) {
            std::fprintf(stderr, "the simulated servo was not found\n");
            std::exit(1);
        }
    }
    sim::SimulatedAdapter* adapter;
    std::unique_ptr<CServoUsb> link;
    ServoTable table = StartingTable();
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[i];
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

void BenchCycle(const char* name, sim::Timing timing, std::chrono::seconds length) {
    Rig rig(timing);
    PositionCycle cycle;
    // The run ticks on this thread, and its hooks with it.
    std::vector<double> intervals, tickMs, reversalMs;
    std::vector<int> skippedPerTraverse;
    int skipped = 0;
    long ticks = 0;
    Clock::time_point wall0{}, began{}, last{};
    double cpu0 = 0;

    CycleRunHooks hooks;
    hooks.onStarted = [&](const AngleLimits&) {
        cpu0 = CpuSeconds();
        wall0 = Clock::now();
    };
    // A tick begins as the pause before it ends.
    hooks.clock.sleepUntil = [&](Clock::time_point until) {
        std::this_thread::sleep_until(until);
        began = Clock::now();
    };
    hooks.onTick = [&](const CycleTick& tick, int periods) {
        const double took = Ms(Clock::now() - began).count();
        if (last != Clock::time_point{}) intervals.push_back(Ms(began - last).count());
        last = began;
        skipped += periods - 1;
        (tick.reversalCount > 0 ? reversalMs : tickMs).push_back(took);
        if (tick.reversalCount > 0) {
            skippedPerTraverse.push_back(skipped);
            skipped = 0;
        }
        if (++ticks % 500 == 0) rig.adapter->ClearLog();
        return Clock::now() - wall0 < length;
    };
    const CycleRunResult run = RunCycle(*rig.link, rig.table, cycle, {}, hooks);
    if (run.end != CycleEnd::Finished) {
        std::fprintf(stderr, "the cycle %s\n",
                     run.end == CycleEnd::StartFailed ? "did not start" : "failed");
        std::exit(1);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;

    // The first traverse starts from wherever the servo stood.
    if (!skippedPerTraverse.empty()) skippedPerTraverse.erase(skippedPerTraverse.begin());
    double skippedMean = 0;
    for (int s : skippedPerTraverse) skippedMean += s;
    if (!skippedPerTraverse.empty()) skippedMean /= static_cast<double>(skippedPerTraverse.size());

    std::printf("cycle, %s timing, %.0f s:\n", name, wall);
    std::printf("  ticks %ld, tick interval median %.2f ms, p99 %.2f ms, max %.2f ms\n", ticks,
                Percentile(intervals, 0.5), Percentile(intervals, 0.99),
                Percentile(intervals, 1.0));
    std::printf("  tick without reversal median %.2f ms, with reversal median %.2f ms\n",
                Percentile(tickMs, 0.5), Percentile(reversalMs, 0.5));
    std::printf("  traverses %zu, skipped periods per traverse %.2f, figures S/60:%.2f rpm:%d\n",
                skippedPerTraverse.size(), skippedMean,
                static_cast<double>(cycle.Figures().secPer60), cycle.Figures().rpm);
    std::printf("  processor time %.2f%% of one core\n", 100.0 * cpu / wall);
}

void BenchPolling(const char* name, sim::Timing timing, std::chrono::seconds length) {
    Rig rig(timing);
    std::vector<double> busy;
    constexpr auto kPeriod = std::chrono::milliseconds(20);
    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    auto next = wall0;
    long polls = 0;
    while (Clock::now() - wall0 < length) {
        const auto begin = Clock::now();
        if (!ReadLiveStatus(*rig.link, rig.table).Ok()) {
            std::fprintf(stderr, "a status read failed\n");
            std::exit(1);
        }
        busy.push_back(Ms(Clock::now() - begin).count());
        if (++polls % 500 == 0) rig.adapter->ClearLog();
        const auto now = Clock::now();
        do next += kPeriod;
        while (next <= now);
        std::this_thread::sleep_until(next);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;
    std::printf("polling, %s timing, %.0f s:\n", name, wall);
    std::printf("  polls %ld, thread busy per poll median %.2f ms, p99 %.2f ms of every 20 ms\n",
                polls, Percentile(busy, 0.5), Percentile(busy, 0.99));
    std::printf("  processor time %.2f%% of one core\n", 100.0 * cpu / wall);
}

}  // namespace

int main(int argc, char** argv) {
    const std::chrono::seconds length(argc > 1 ? std::max(1, std::atoi(argv[1])) : 60);
    BenchCycle("full-speed", sim::Timing::Full, length);
    BenchPolling("full-speed", sim::Timing::Full, std::min(length, std::chrono::seconds(10)));
    BenchCycle("low-speed", sim::Timing::Low, std::min(length, std::chrono::seconds(20)));
    BenchPolling("low-speed", sim::Timing::Low, std::min(length, std::chrono::seconds(10)));
    return 0;
}
