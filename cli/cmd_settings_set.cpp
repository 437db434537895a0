/*
 * Changes named settings on a servo. All assignments are parsed before SetSettings gets the link,
 * so a mistake in the last argument still leaves the servo untouched. The stage in the result
 * tells how far the exchange got and decides which logs, changes and sends are printed.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "ops/settings_set.h"

namespace quandor::cli {

namespace {

int RunSettingsSet(Session& session, const std::vector<std::string>& texts) {
    std::vector<Assignment> assignments;
    for (const std::string& text : texts) {
        std::string problem;
        const auto a = ParseAssignment(text, problem);
        // One bad text rejects the whole command: if the first parses and the second does not, the
        // first is not sent either.
        if (!a) {
            std::fprintf(stderr, "%s; nothing was sent\n", problem.c_str());
            return kExitUsage;
        }
        assignments.push_back(*a);
    }

    // Limits given together need no servo to tell that they cross.
    if (const auto crossed = CrossedAngleLimits(assignments, nullptr)) {
        std::fprintf(stderr, "%s; nothing was sent\n", crossed->c_str());
        return kExitUsage;
    }

    // Passing the checks above does not settle the matter, since SetSettings can still answer
    // Refused once it has read the servo.
    const SetSettingsResult r = SetSettings(session.Link(), assignments);
    using Stage = SetSettingsResult::Stage;
    if (r.stage == Stage::Identify) return ReportIdentifyFailure(r.identify, r.servo);
    if (r.stage == Stage::Read) return ReportReadFailure(r.read, r.servo);
    // Printed before the test for Refused, because the servo was read in that case too.
    PrintLog(r.read.log);
    if (r.stage == Stage::Refused) {
        std::fprintf(stderr, "%s; nothing was written\n", r.refusal.c_str());
        return kExitUsage;
    }
    PrintLog(r.applyLog);
    // The asked flag says where the old value came from. A Torque asked as 5000 and held to its
    // range prints "asked 5000, sent 1023"; with the flag false, the line gives the first number
    // as the servo's.
    for (const SettingChange& c : r.changes)
        std::printf("%s: %s %ld, sent %d\n", c.name, c.asked ? "asked" : "servo", c.from, c.sent);
    // The first failed send ends the report and sets the exit code. The logs of the sends before
    // it have been printed by then.
    for (const OpResult& sent : r.sends) {
        if (!sent.status.Ok()) return ReportFailure(sent);
        PrintLog(sent.log);
    }
    return kExitOk;
}

}  // namespace

void AddSettingsSet(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "set",
        "Identify the servo, read its settings, change them as the program page's controls "
        "would and send each by its own write or its SET group, printing the page's log and "
        "naming each field the page's rules change (Torque: asked 5000, sent 1023). Refused, "
        "with nothing sent: a Torque or OverloadTime below its range (held to 0 it would "
        "switch the torque or the overload protection off), and angle limits that would "
        "cross");
    // Kept as plain text while parsing the command line. ParseAssignment judges each one only when
    // the command runs.
    auto texts = std::make_shared<std::vector<std::string>>();
    command
        ->add_option("NAME=VALUE", *texts,
                     "Torque, MinAngle, MaxAngle, FailSafeAngle, MaxPulse, MinPulse, "
                     "CenterPulse (held to their slider's range), Punch, PGainA, AccOrD, "
                     "DccOrI, Ra, OverloadTime, ReloadTime (their edit's range), "
                     "FailSafe=OFF|ON|HOLD, Direction=CW|CCW, Resolution=HIGH|MIDDLE|LOW, "
                     "DeadBand=1..5 (the setting the page's buttons show)")
        ->required()
        ->expected(1, -1);
    commands.push_back(
        {command, [texts](Session& session) { return RunSettingsSet(session, *texts); }});
}

}  // namespace quandor::cli
