/*
 * Sets up the position command group and holds two helpers for its subcommands. Each helper
 * reports its own failure, so a caller that gets the failing answer only has to return an exit
 * code.
 */
#include <cstdio>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/position.h"
#include "ops/identify.h"

namespace quandor::cli {

bool TakeServoForPosition(CServoUsb& link, ServoTable& table) {
    const Identification found = IdentifyServo(link, table, IdentifyMode::Position);
    if (found.result == IdentifyResult::Ok) return true;
    ReportIdentifyFailure(found, table);
    return false;
}

// Returns true on failure, the reverse of LinkResult::Ok(), so that callers can use it directly as
// the condition of an early return.
bool ExchangeFailed(const LinkResult& result, const char* message, const char* what) {
    if (result.Ok()) return false;
    std::fprintf(stderr, "%s (%s: %s)\n", message, what, Describe(result).c_str());
    return true;
}

void AddPosition(CLI::App& app, CommandList& commands) {
    CLI::App* position = app.add_subcommand(
        "position", "Move the servo over the bus, watch its live state and time its travel");
    position->require_subcommand(1);
    AddPositionGoal(*position, commands);
    AddPositionTorque(*position, commands);
    AddPositionMonitor(*position, commands);
    AddPositionCycle(*position, commands);
}

}  // namespace quandor::cli
