// A 96-block firmware upgrade against the simulated adapter and bootloader.
//
// Timing "none": besides_pause_ms is the program's own cost of the whole
// transfer, the 100 ms the bootloader needs after the boot command taken
// out (that pause is never shortened).
//
// Timing "low": model_ratio is the measured time over the low-speed model's
// sum of report times plus that pause; 1.00 would mean nothing is added
// between a block's answer and the next block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "firmware/upgrade.h"
#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace {

using quandor::sim::SimulatedAdapter;
using quandor::sim::Timing;

constexpr int kBlocks = 96;

quandor::FirmwareImage FullImage() {
    quandor::FirmwareImage image;
    image.length = kBlocks * 64;
    for (std::size_t i = 0; i < image.length; ++i) image.data[i] = static_cast<std::uint8_t>(i);
    image.CountBlocks();
    return image;
}

// Reports of the whole transfer: pulse off, bus mode, the ping, the boot
// command, the start byte, then each block (76 packet bytes out, a 7-byte
// status packet back).
std::chrono::microseconds ModelTime(Timing timing) {
    constexpr int kFeature = 1 + 1 + 1 + 1 + 1 + kBlocks * 10;
    constexpr int kInput = 1 + 1 + kBlocks * 1;
    return SimulatedAdapter::ModelTime(timing, kFeature, kInput);
}

void Upgrade(benchmark::State& state, Timing timing) {
    const quandor::FirmwareImage image = FullImage();
    double total = 0;
    for (auto _ : state) {
        quandor::sim::SimOptions options;
        options.timing = timing;
        auto owned = std::make_unique<SimulatedAdapter>(options);
        SimulatedAdapter* adapter = owned.get();
        quandor::CServoUsb link(std::move(owned));
        static_cast<void>(link.Open());  // the simulated adapter is always there

        const auto start = std::chrono::steady_clock::now();
        const quandor::UpgradeResult r = quandor::RunUpgrade(link, image);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (r.outcome != quandor::UpgradeOutcome::Done || adapter->BlocksTaken() != kBlocks)
            state.SkipWithError("the upgrade did not complete");
        state.SetIterationTime(took.count());
        total += took.count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    const double pause = std::chrono::duration<double>(quandor::kBootStartPause).count();
    state.counters["besides_pause_ms"] = (mean - pause) * 1000.0;
    if (timing != Timing::None) {
        const double model = std::chrono::duration<double>(ModelTime(timing)).count() + pause;
        state.counters["model_ms"] = model * 1000.0;
        state.counters["model_ratio"] = mean / model;
    }
}

BENCHMARK_CAPTURE(Upgrade, timing_none, Timing::None)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(Upgrade, timing_low, Timing::Low)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
