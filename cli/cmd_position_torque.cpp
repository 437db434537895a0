/*
 * Switches the servo's torque on or off after identifying it for the position page. Identification
 * itself switches the torque on, so `off` takes effect only through the SetTorque write that
 * follows it.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/position.h"
#include "motion/position_io.h"
#include "ops/fail_messages.h"

namespace quandor::cli {

void AddPositionTorque(CLI::App& position, CommandList& commands) {
    CLI::App* command = position.add_subcommand(
        "torque",
        "Identify the servo for the position page (which switches the torque on and sends the "
        "goal 511) and switch its torque on or off");
    auto state = std::make_shared<std::string>();
    command->add_option("STATE", *state, "on or off")
        ->required()
        ->check(CLI::IsMember({"on", "off"}));
    commands.push_back(
        {command, [state](Session& session) {
             CServoUsb& link = session.Link();
             ServoTable table = StartingTable();
             if (!TakeServoForPosition(link, table)) return int{kExitDevice};
             // The IsMember check let only "on" and "off" through, so whatever is not "on" here
             // means off.
             const bool on = *state == "on";
             if (ExchangeFailed(SetTorque(link, table, on), kWriteFail, "write of TorqueEnable"))
                 return int{kExitDevice};
             std::printf("torque %s\n", on ? "ON" : "OFF");
             return int{kExitOk};
         }});
}

}  // namespace quandor::cli
