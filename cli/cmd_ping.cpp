/*
 * Sends one ping in bus mode and sorts the outcome into an answer, a refusal by the servo, or
 * silence with advice on what to do. The default is the broadcast ID, so the command works without
 * knowing the servo's own.
 */
#include <cstdio>
#include <memory>

#include "cli/bus.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/next_steps.h"
#include "cli/numbers.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"

namespace quandor::cli {

namespace {

int RunPing(Session& session, int id) {
    CServoUsb& link = session.Link();
    if (!AdapterTook(EnterBusMode(link), "bus mode")) return kExitDevice;
    const LinkResult reply = link.Ping(static_cast<std::uint8_t>(id));
    // Has to precede the general test: a refusal is not Ok either, and would be explained as a
    // missing servo.
    if (ServoRefused(reply, "ping")) return kExitDevice;
    if (!reply.Ok()) {
        BusServo none{OpStatus::Failed(Step::Ping(static_cast<std::uint8_t>(id)), reply)};
        // The bootloader is tried only after a timeout; other errors are no sign of a silent
        // servo.
        none.bootloaderOnly = reply.error == LinkError::Timeout && AnswersOnlyAsBootloader(link);
        std::fprintf(stderr, "%s\n", ExplainNoServo(none, CommandLineNext()).Text().c_str());
        return kExitDevice;
    }
    // The ID comes from the reply, because a ping on 254 does not name the servo.
    std::printf("servo %d answered\n", reply.replyId);
    return kExitOk;
}

}  // namespace

void AddPing(CLI::App& app, CommandList& commands) {
    CLI::App* command = app.add_subcommand("ping", "Ping a servo and print the ID that answers");
    auto id = std::make_shared<int>(BROADCAST_ID);
    command->add_option("ID", *id, "servo ID, or 254 for whichever servo is attached")
        ->transform(NumberIn(0, BROADCAST_ID))
        ->capture_default_str();

    commands.push_back({command, [id](Session& session) { return RunPing(session, *id); }});
}

}  // namespace quandor::cli
