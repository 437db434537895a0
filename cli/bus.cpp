/*
 * These helpers stand between the bus commands and the link: each takes the outcome of an
 * exchange, prints a failure in words on standard error, and gives back a value the command can
 * branch on. ServoOnBus joins them up, since it has to tell an adapter that failed from a servo
 * that stayed silent. They hold no state of their own.
 */
#include "cli/bus.h"

#include <cstdio>

#include "cli/exit_codes.h"
#include "cli/next_steps.h"
#include "cli/numbers.h"
#include "link/servo_status.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"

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
    // The count tells a given --id from the default, because 0 is a valid ID. NumberIn has limited
    // it to 0..253, so the cast below loses nothing.
    if (idOption->count() > 0) {
        if (!AdapterTook(EnterBusMode(link), "bus mode")) return std::nullopt;
        return static_cast<std::uint8_t>(id);
    }
    const BusServo found = LookForServo(link);
    if (found.status.Ok()) return found.id;
    // AdapterTook is called for its message alone, as the status has already failed here. A
    // timeout, for one, goes to the other branch.
    if (found.status.link.error == LinkError::SendRefused ||
        found.status.link.error == LinkError::NotConnected)
        AdapterTook(found.status, "bus mode");
    else
        std::fprintf(stderr, "%s\n", ExplainNoServo(found, CommandLineNext()).Text().c_str());
    return std::nullopt;
}

int ReportIdentifyFailure(const Identification& found, const ServoTable& table) {
    std::fprintf(stderr, "%s\n", ExplainIdentify(found, table, CommandLineNext()).Text().c_str());
    return kExitDevice;
}

bool ServoRefused(const LinkResult& result, const char* what) {
    // Other failures print nothing here, so the caller still has to handle them.
    if (result.error != LinkError::Refused) return false;
    std::fprintf(stderr, "servo %d refused the %s: %s\n", result.replyId, what,
                 DescribeServoError(result.servoError).c_str());
    return true;
}

}  // namespace quandor::cli
