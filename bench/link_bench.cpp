// The link's exchanges against the simulated adapter.
//
// Timing "none": the program's own cost of one exchange (packet building,
// report splitting, reply checks, plus the simulator's bookkeeping).
//
// Timing "low": real waits as on a low-speed USB adapter. model_ratio is the
// measured time over the model's own sum of report times, so it shows what
// the program adds on top of the wire; 1.00 would be nothing at all.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "link/servo_usb.h"
#include "sim/simulated_adapter.h"

namespace {

using quandor::CServoUsb;
using quandor::sim::SimOptions;
using quandor::sim::SimServo;
using quandor::sim::SimulatedAdapter;
using quandor::sim::Timing;

constexpr std::uint8_t kId = 1;
constexpr std::uint8_t kReadCount = 50;   // the program page's READ
constexpr std::uint8_t kWriteCount = 44;  // the program page's WRITE
// The simulator logs every packet for tests; cleared now and then so the
// log's growth does not become what is measured.
constexpr std::int64_t kClearEvery = 4096;

struct Bench {
    explicit Bench(Timing timing) {
        SimOptions options;
        options.timing = timing;
        auto owned = std::make_unique<SimulatedAdapter>(options);
        adapter = owned.get();
        link = std::make_unique<CServoUsb>(std::move(owned));
        static_cast<void>(link->Open());  // the simulated adapter is always there
        // Addresses 6..49 as the servo holds them, so the writes change nothing.
        const SimServo servo = adapter->ServoSnapshot();
        for (int i = 0; i < kWriteCount; ++i)
            writeData[i] = servo.Reg(static_cast<std::uint8_t>(6 + i));
    }
    SimulatedAdapter* adapter;
    std::unique_ptr<CServoUsb> link;
    std::uint8_t writeData[kWriteCount] = {};
    std::uint8_t readData[kReadCount] = {};
};

enum class Exchange { Ping, Read, Write };

// Reports of one exchange: the request as feature reports, the status
// packet as input reports, 8 packet bytes each.
struct Reports {
    int feature;
    int input;
};
constexpr int ReportsFor(int packetBytes) {
    return (packetBytes + 7) / 8;
}
constexpr Reports ReportsOf(Exchange e) {
    switch (e) {
        case Exchange::Ping:
            return {ReportsFor(6), ReportsFor(6)};
        case Exchange::Read:
            return {ReportsFor(8), ReportsFor(kReadCount + 6)};
        case Exchange::Write:
            return {ReportsFor(kWriteCount + 7), ReportsFor(6)};
    }
    return {0, 0};
}

bool Run(Bench& bench, Exchange e) {
    CServoUsb& link = *bench.link;
    switch (e) {
        case Exchange::Ping:
            return link.Ping(kId).Ok();
        case Exchange::Read:
            return link.Read(kId, 0, std::span(bench.readData, kReadCount)).Ok();
        case Exchange::Write:
            return link.Write(kId, 6, std::span(bench.writeData, kWriteCount)).Ok();
    }
    return false;
}

void OwnCost(benchmark::State& state, Exchange e) {
    Bench bench(Timing::None);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!Run(bench, e)) {
            state.SkipWithError("exchange failed");
            break;
        }
        if (++n % kClearEvery == 0) {
            state.PauseTiming();
            bench.adapter->ClearLog();
            state.ResumeTiming();
        }
    }
}

void LowSpeed(benchmark::State& state, Exchange e) {
    Bench bench(Timing::Low);
    const Reports reports = ReportsOf(e);
    const auto model = SimulatedAdapter::ModelTime(Timing::Low, reports.feature, reports.input);
    std::chrono::steady_clock::duration measured{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run(bench, e)) {
            state.SkipWithError("exchange failed");
            break;
        }
        measured += std::chrono::steady_clock::now() - start;
    }
    if (state.iterations() == 0) return;
    const double perExchange = std::chrono::duration<double, std::micro>(measured).count() /
                               static_cast<double>(state.iterations());
    state.counters["model_us"] = static_cast<double>(model.count());
    state.counters["model_ratio"] = perExchange / static_cast<double>(model.count());
}

}  // namespace

BENCHMARK_CAPTURE(OwnCost, Ping, Exchange::Ping);
BENCHMARK_CAPTURE(OwnCost, Read50, Exchange::Read);
BENCHMARK_CAPTURE(OwnCost, Write44, Exchange::Write);
BENCHMARK_CAPTURE(LowSpeed, Ping, Exchange::Ping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LowSpeed, Read50, Exchange::Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LowSpeed, Write44, Exchange::Write)->Unit(benchmark::kMillisecond)->UseRealTime();
