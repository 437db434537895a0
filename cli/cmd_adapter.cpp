/*
 * One table of names and instruction bytes serves both the parser, which accepts nothing but its
 * keys, and the callback, which looks up the byte to send. The callback runs after parsing and
 * prints the servo line once the adapter has taken the command.
 */
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"

namespace quandor::cli {

namespace {
const std::map<std::string, std::uint8_t>& AdapterCommands() {
    static const std::map<std::string, std::uint8_t> commands = {
        {"pulse-mode", INST_PULSE_MODE},
        {"bus-mode", INST_BUS_MODE},
        {"pulse-on", INST_PULSE_ON},
        {"pulse-off", INST_PULSE_OFF},
    };
    return commands;
}
}  // namespace

void AddAdapter(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand(
        "adapter",
        "Send one command to the adapter: switch between the test signal (pulse mode) "
        "and the servo bus (bus mode), or switch the test signal on or off");
    // Shared with the callback, because parsing and running both happen after this function has
    // returned.
    auto name = std::make_shared<std::string>();
    command->add_option("COMMAND", *name, "pulse-mode, bus-mode, pulse-on or pulse-off")
        ->required()
        ->check(CLI::IsMember(AdapterCommands()));

    commands.push_back({command, [name](Session& session) {
                            // The lookup cannot miss: IsMember checked the name against the same
                            // map.
                            const LinkResult sent =
                                session.Link().AdapterCommand(AdapterCommands().at(*name));
                            if (!AdapterTook(sent, name->c_str())) return int{kExitDevice};
                            session.PrintServoLine();
                            return int{kExitOk};
                        }});
}

}  // namespace quandor::cli
