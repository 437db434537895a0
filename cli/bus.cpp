#include "cli/bus.h"

#include <cstdio>

#include "cli/numbers.h"

namespace quandor::cli {

bool EnterBusMode(CServoUsb& link) {
    if (link.SendAdapterCommand(INST_PULSE_OFF) && link.SendAdapterCommand(INST_BUS_MODE))
        return true;
    std::fprintf(stderr, "Could not switch the adapter to bus mode: %s\n",
                 Describe(link.LastError()));
    return false;
}

bool AdapterTook(const CServoUsb& link, const char* what) {
    if (link.LastError() == LinkError::None) return true;
    std::fprintf(stderr, "The adapter refused %s: %s\n", what, Describe(link.LastError()));
    return false;
}

CLI::Option* AddIdOption(CLI::App& command, int& id) {
    // 254 is the broadcast ID, which a read or write cannot use: the reply
    // would be checked against no servo in particular.
    return command
        .add_option("--id", id, "servo ID; default: the servo that answers a ping on 254")
        ->transform(NumberIn(0, 253));
}

std::optional<std::uint8_t> ResolveServoId(CServoUsb& link, const CLI::Option* idOption, int id) {
    if (idOption->count() > 0) return static_cast<std::uint8_t>(id);
    if (link.PingServo(BROADCAST_ID)) return link.LastReplyId();
    std::fprintf(stderr, "No Find Servo! (ping on ID %d: %s)\n", BROADCAST_ID,
                 Describe(link.LastError()));
    return std::nullopt;
}

}  // namespace quandor::cli
