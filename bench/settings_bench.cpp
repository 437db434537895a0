// quandorctl settings write: programming one servo from a parameter file
// with its read-back, as a batch of servos is programmed one after another.
//
// Timing "none": the program's own time per servo (identification, loading
// the file, WRITE, read-back and compare, plus the simulator's bookkeeping).
// Goal: under 1 ms, so that fifty servos in a row are bounded by the wire.
//
// Timing "low": real waits as on a low-speed USB adapter. model_ratio is the
// measured time over the model's own sum of report times for the exchanges
// the operation needs (exchanges counts the ones answered: ping, the
// identification read and its two mode writes, WRITE and the read-back; the
// two adapter commands draw no reply). Goal: within 1.05.
//
// Row*: one servo of `settings write --each` on a simulated row (fleet=...):
// the search that finds it, the programming, the search that finds it gone,
// and the two empty searches of the gap before the next one answers. Each search
// is bus mode and a ping on ID 254; an unanswered ping costs its 500 ms
// timeout on the wire. The command line adds its own pauses of 200 ms
// between the searches of the gap (2 per servo), which are its choice and
// not measured here. RowOwnTimePerServo is the program's own time (timeouts
// skipped virtually); RowLowSpeedPerServo compares the real time with the
// model: report times plus 500 ms per unanswered ping.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/program_servo.h"
#include "sim/simulated_adapter.h"

namespace {

using quandor::CServoUsb;
using quandor::ProgramFromFile;
using quandor::ProgramResult;
using quandor::sim::SimOptions;
using quandor::sim::SimulatedAdapter;
using quandor::sim::Timing;

constexpr std::int64_t kClearEvery = 1024;

struct Bench {
    explicit Bench(Timing timing, int fleet = 0) {
        SimOptions options;
        options.timing = timing;
        options.fleet.assign(static_cast<std::size_t>(fleet), std::uint8_t{0x21});
        options.version = 0x21;
        options.bigEndian = true;  // the words are swapped both ways
        auto owned = std::make_unique<SimulatedAdapter>(options);
        adapter = owned.get();
        link = std::make_unique<CServoUsb>(std::move(owned));
        static_cast<void>(link->Open());  // the simulated adapter is always there

        quandor::ServoTable source;
        source[quandor::reg::FirmwareVersion] = 0x21;
        quandor::ResetDefaults(source);
        source.Set16(quandor::reg::Torque, 700);
        source.Set16(quandor::reg::CenterPulse, -120);
        file = quandor::EncodeSettings(source);
    }
    bool Program() { return ProgramFromFile(*link, file).stage == ProgramResult::Stage::Done; }
    bool Found() { return quandor::FindServoOnBus(*link).status.Ok(); }
    // One servo of a row, as --each runs it; false when the row did not go
    // as the simulator's fleet promises.
    bool RowServo() {
        // Found, programmed, gone, then the two empty searches of the gap;
        // the next servo answers the search after them.
        return Found() && Program() && !Found() && !Found() && !Found();
    }

    SimulatedAdapter* adapter;
    std::unique_ptr<CServoUsb> link;
    quandor::ParameterBytes file{};
};

int Reports(std::size_t packetBytes) {
    return static_cast<int>((packetBytes + 7) / 8);
}

void OwnTimePerServo(benchmark::State& state) {
    Bench bench(Timing::None);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!bench.Program()) {
            state.SkipWithError("programming failed");
            break;
        }
        if (++n % kClearEvery == 0) {
            state.PauseTiming();
            bench.adapter->ClearLog();
            state.ResumeTiming();
        }
    }
}

void LowSpeedPerServo(benchmark::State& state) {
    Bench bench(Timing::Low);
    // One run to count the reports on the wire.
    bench.adapter->ClearLog();
    if (!bench.Program()) {
        state.SkipWithError("programming failed");
        return;
    }
    int feature = 0, input = 0;
    for (const auto& packet : bench.adapter->Received()) feature += Reports(packet.size());
    for (const auto& packet : bench.adapter->Replies()) input += Reports(packet.size());
    const auto exchanges = bench.adapter->Replies().size();
    const auto model = SimulatedAdapter::ModelTime(Timing::Low, feature, input);

    std::chrono::steady_clock::duration measured{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.Program()) {
            state.SkipWithError("programming failed");
            break;
        }
        measured += std::chrono::steady_clock::now() - start;
    }
    if (state.iterations() == 0) return;
    const double perServo = std::chrono::duration<double, std::micro>(measured).count() /
                            static_cast<double>(state.iterations());
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["feature_reports"] = feature;
    state.counters["input_reports"] = input;
    state.counters["model_us"] = static_cast<double>(model.count());
    state.counters["model_ratio"] = perServo / static_cast<double>(model.count());
}

// Enough servos in the row for every iteration.
constexpr int kRowServos = 100000;
constexpr int kRowLowIterations = 5;

void RowOwnTimePerServo(benchmark::State& state) {
    Bench bench(Timing::None, kRowServos);
    std::int64_t n = 0;
    for (auto _ : state) {
        if (!bench.RowServo()) {
            state.SkipWithError("the row went wrong");
            break;
        }
        if (++n % kClearEvery == 0) {
            state.PauseTiming();
            bench.adapter->ClearLog();
            state.ResumeTiming();
        }
    }
}

void RowLowSpeedPerServo(benchmark::State& state) {
    Bench bench(Timing::Low, kRowLowIterations + 2);
    // One servo to count the reports and the unanswered pings.
    bench.adapter->ClearLog();
    if (!bench.RowServo()) {
        state.SkipWithError("the row went wrong");
        return;
    }
    int feature = 0, input = 0, pings = 0;
    for (const auto& packet : bench.adapter->Received()) {
        feature += Reports(packet.size());
        if (packet.size() > 4 && packet[4] == quandor::INST_PING) ++pings;
    }
    for (const auto& packet : bench.adapter->Replies()) input += Reports(packet.size());
    const int unanswered = pings - 2;  // the search that finds it and identification's ping
    const auto model = SimulatedAdapter::ModelTime(Timing::Low, feature, input) +
                       unanswered * std::chrono::microseconds(quandor::CHid::kTimeoutMs * 1000);

    std::chrono::steady_clock::duration measured{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!bench.RowServo()) {
            state.SkipWithError("the row went wrong");
            break;
        }
        measured += std::chrono::steady_clock::now() - start;
    }
    if (state.iterations() == 0) return;
    const double perServo = std::chrono::duration<double, std::micro>(measured).count() /
                            static_cast<double>(state.iterations());
    state.counters["unanswered_pings"] = unanswered;
    state.counters["feature_reports"] = feature;
    state.counters["input_reports"] = input;
    state.counters["model_us"] = static_cast<double>(model.count());
    state.counters["model_ratio"] = perServo / static_cast<double>(model.count());
}

}  // namespace

BENCHMARK(OwnTimePerServo)->Unit(benchmark::kMicrosecond);
BENCHMARK(LowSpeedPerServo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(RowOwnTimePerServo)->Unit(benchmark::kMicrosecond);
BENCHMARK(RowLowSpeedPerServo)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(kRowLowIterations);
