#include <cstdio>

#include "cli/commands.h"
#include "cli/position.h"
#include "ops/servo_ops.h"

namespace quandor::cli {

ServoTable PositionStartTable() {
    ServoTable table;
    ResetDefaults(table);
    table.Set16(reg::GoalPosition, 511);
    return table;
}

bool TakeServoForPosition(CServoUsb& link, ServoTable& table) {
    const IdentifyResult result = IdentifyServo(link, table, IdentifyMode::Position);
    if (result == IdentifyResult::Ok) return true;
    std::fprintf(stderr, "%s\n", MessageFor(result));
    return false;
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
