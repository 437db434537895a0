/*
 * Puts defaults in place of the settings read from a servo, prints the result and sends it only
 * with --write. One table goes through all the steps: identification and reading fill it,
 * ResetSettings changes it in memory and WriteSettings sends it.
 */
#include <cstdio>
#include <memory>

#include "cli/exit_codes.h"
#include "cli/settings_support.h"

namespace quandor::cli {

namespace {

int RunSettingsReset(Session& session, bool write) {
    CServoUsb& link = session.Link();
    ServoTable table;
    if (const int code = IdentifyForSettings(link, table); code != kExitOk) return code;
    ReadSettingsResult read;
    if (const int code = ReadFromServo(link, table, read); code != kExitOk) return code;
    // Has to follow the read: a setting without a default keeps the value in the table, which must
    // by then be the servo's own.
    PrintLog(ResetSettings(table));
    PrintSettings(table, false);
    // Stopping here is a complete preview, so it counts as success.
    if (!write) {
        std::fprintf(stderr, "Nothing was sent; add --write to write these settings.\n");
        return kExitOk;
    }
    const OpResult written = WriteSettings(link, table, ModeIndex(table));
    if (!written.status.Ok()) return ReportFailure(written);
    PrintLog(written.log);
    return kExitOk;
}

}  // namespace

void AddSettingsReset(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "reset",
        "Identify the servo, read its settings and print the defaults in their place (the pulse "
        "end points by the servo's scheme; what has no default keeps the servo's value)");
    auto write = std::make_shared<bool>(false);
    command->add_flag("--write", *write, "then write them to the servo, as WRITE does");
    commands.push_back(
        {command, [write](Session& session) { return RunSettingsReset(session, *write); }});
}

}  // namespace quandor::cli
