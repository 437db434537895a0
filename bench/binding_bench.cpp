// The core calls behind the quandor Python module's adapter.ping() and
// adapter.read(0, 50, id=1), against the simulated adapter without a timing
// model: what a call costs without the binding. bench/python_bench.py runs
// this and the same calls through the module and prints them side by side.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "sim/simulated_adapter.h"

namespace {

using quandor::CServoUsb;
using quandor::sim::SimOptions;
using quandor::sim::SimulatedAdapter;

constexpr std::int64_t kClearEvery = 4096;  // the simulator's packet log, kept small

struct Bench {
    Bench() {
        auto owned = std::make_unique<SimulatedAdapter>(SimOptions{});
        adapter = owned.get();
        link = std::make_unique<CServoUsb>(std::move(owned), quandor::ServoRefusal::Failure);
        static_cast<void>(link->Open());
    }
    SimulatedAdapter* adapter;
    std::unique_ptr<CServoUsb> link;
};

// adapter.ping(): bus mode, then a ping on ID 254.
void BM_Ping(benchmark::State& state) {
    Bench b;
    std::int64_t n = 0;
    for (auto _ : state) {
        const bool ok = quandor::EnterBusMode(*b.link).Ok() && b.link->Ping(254).Ok();
        if (!ok) state.SkipWithError("ping failed");
        if (++n % kClearEvery == 0) b.adapter->ClearLog();
    }
}
BENCHMARK(BM_Ping);

// adapter.read(0, 50, id=1): bus mode, then one read of 50 bytes.
void BM_Read50(benchmark::State& state) {
    Bench b;
    std::uint8_t data[50];
    std::int64_t n = 0;
    for (auto _ : state) {
        const bool ok = quandor::EnterBusMode(*b.link).Ok() && b.link->Read(1, 0, data).Ok();
        if (!ok) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(data);
        if (++n % kClearEvery == 0) b.adapter->ClearLog();
    }
}
BENCHMARK(BM_Read50);

}  // namespace
