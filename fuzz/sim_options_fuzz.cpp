// Feeds arbitrary text to the simulator's option list (--simulate=...).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_check.h"
#include "sim/sim_options.h"

namespace {

using quandor::sim::SimOptions;

bool Same(const SimOptions& a, const SimOptions& b) {
    return a.adapterPresent == b.adapterPresent && a.servoPresent == b.servoPresent &&
           a.id == b.id && a.version == b.version && a.bigEndian == b.bigEndian &&
           a.timing == b.timing && a.statePath == b.statePath && a.speed == b.speed &&
           a.dropReply == b.dropReply && a.lateReply == b.lateReply &&
           a.badSumReply == b.badSumReply && a.wrongIdReply == b.wrongIdReply &&
           a.badLenReply == b.badLenReply && a.refuseReply == b.refuseReply &&
           a.replugMs == b.replugMs && a.fleet == b.fleet &&
           a.versionAfterUpgrade == b.versionAfterUpgrade && a.nakBlock == b.nakBlock &&
           a.stuckBlock == b.stuckBlock && a.unplugAfter == b.unplugAfter &&
           a.idGiven == b.idGiven && a.versionGiven == b.versionGiven &&
           a.orderGiven == b.orderGiven;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = quandor::sim::ParseSimOptions(text);
    if (const auto* problem = std::get_if<std::string>(&parsed)) {
        FUZZ_CHECK(!problem->empty());
        return 0;
    }
    const SimOptions& o = std::get<SimOptions>(parsed);
    // Every value taken is one the simulator can work with.
    FUZZ_CHECK(o.id <= 253);
    FUZZ_CHECK(o.speed >= 1 && o.speed <= 100000);
    for (const int fault : {o.dropReply, o.lateReply, o.badSumReply, o.wrongIdReply, o.badLenReply,
                            o.nakBlock, o.stuckBlock, o.unplugAfter})
        FUZZ_CHECK(fault >= 0 && fault <= 1000000);
    FUZZ_CHECK(o.statePath.find(',') == std::string::npos);
    // Each item stands on its own and a later one wins, so giving the list
    // twice means the same as giving it once.
    const auto twice = quandor::sim::ParseSimOptions(text + "," + text);
    FUZZ_CHECK(std::holds_alternative<SimOptions>(twice));
    FUZZ_CHECK(Same(std::get<SimOptions>(twice), o));
    return 0;
}
