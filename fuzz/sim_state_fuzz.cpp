// Feeds arbitrary text to the simulator's state file parser: a refused file
// leaves the servo as it was, and an accepted one, saved and loaded again,
// gives the same servo.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "sim/sim_clock.h"
#include "sim/sim_options.h"
#include "sim/sim_servo.h"
#include "sim/sim_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const quandor::sim::SimOptions options;
    quandor::sim::SimClock clock;
    quandor::sim::SimServo servo(options, clock);
    const std::string before = quandor::sim::StateText(servo);

    const std::string problem = quandor::sim::ParseStateText(text, servo);
    const std::string saved = quandor::sim::StateText(servo);
    if (!problem.empty()) {
        FUZZ_CHECK(saved == before);
        return 0;
    }
    quandor::sim::SimServo again(options, clock);
    FUZZ_CHECK(quandor::sim::ParseStateText(saved, again).empty());
    FUZZ_CHECK(again.Registers() == servo.Registers());
    FUZZ_CHECK(again.Firmware() == servo.Firmware());
    FUZZ_CHECK(again.FirmwareComplete() == servo.FirmwareComplete());
    FUZZ_CHECK(quandor::sim::StateText(again) == saved);
    return 0;
}
