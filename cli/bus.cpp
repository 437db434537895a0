#include "cli/bus.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "link/servo_status.h"
#include "ops/identify.h"

namespace quandor::cli {

CLI::Option* AddIdOption(CLI::App& command, int& id) {
    // 254 is the broadcast ID, which a read or write cannot use: the reply
    // would be checked against no servo in particular.
    return command
        .add_option("--id", id, "servo ID; default: the servo that answers a ping on 254")
        ->transform(NumberIn(0, 253));
}

bool AdapterTook(const OpStatus& status, const char* what) {
    if (status.Ok()) return true;
    std::fprintf(stderr, "The adapter refused %s: %s\n", what, Describe(status).c_str());
    return false;
}

bool AdapterTook(const LinkResult& result, const char* what) {
    if (result.Ok()) return true;
    std::fprintf(stderr, "The adapter refused %s: %s\n", what, Describe(result.error));
    return false;
}

std::optional<std::uint8_t> ServoOnBus(CServoUsb& link, const CLI::Option* idOption, int id) {
    if (idOption->count() > 0) {
        if (!AdapterTook(EnterBusMode(link), "bus mode")) return std::nullopt;
        return static_cast<std::uint8_t>(id);
    }
    const BusServo found = FindServoOnBus(link);
    if (found.status.Ok()) return found.id;
    if (found.status.link.error == LinkError::SendRefused ||
        found.status.link.error == LinkError::NotConnected)
        AdapterTook(found.status, "bus mode");
    else
        std::fprintf(stderr, "No Find Servo! (%s)\n", Describe(found.status).c_str());
    return std::nullopt;
}

int ReportIdentifyFailure(const Identification& found, const ServoTable& table) {
    if (found.result == IdentifyResult::OldFirmware)
        std::fprintf(stderr, "%s (the servo has 0x%02X)\n", MessageFor(found.result),
                     table[reg::FirmwareVersion]);
    else
        std::fprintf(stderr, "%s (%s)\n", MessageFor(found.result), Describe(found.status).c_str());
    if (found.bootloaderOnly) std::fprintf(stderr, "%s\n", kBootloaderOnlyDetail);
    return kExitDevice;
}

bool ServoRefused(const LinkResult& result, const char* what) {
    if (result.error != LinkError::Refused) return false;
    std::fprintf(stderr, "servo %d refused the %s: %s\n", result.replyId, what,
                 DescribeServoError(result.servoError).c_str());
    return true;
}

}  // namespace quandor::cli
