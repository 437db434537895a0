#include <cstdio>
#include <memory>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/numbers.h"

namespace quandor::cli {

void AddPing(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand("ping", "Ping a servo and print the ID that answers");
    auto id = std::make_shared<int>(BROADCAST_ID);
    command->add_option("ID", *id, "servo ID, or 254 for whichever servo is attached")
        ->transform(NumberIn(0, BROADCAST_ID))
        ->capture_default_str();

    commands.push_back({command, [id](Session& session) {
                            CServoUsb& link = session.Link();
                            if (!EnterBusMode(link)) return int{kExitDevice};
                            if (!link.PingServo(static_cast<std::uint8_t>(*id))) {
                                std::fprintf(stderr, "No Find Servo! (ping on ID %d: %s)\n", *id,
                                             Describe(link.LastError()));
                                return int{kExitDevice};
                            }
                            std::printf("servo %d answered\n", link.LastReplyId());
                            return int{kExitOk};
                        }});
}

}  // namespace quandor::cli
