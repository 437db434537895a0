/*
 * Reads all settings of a servo, prints them and saves them on request. Printing comes first, so
 * the settings are still shown when the file cannot be written. Both steps take read.asRead and
 * not the table.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"

namespace quandor::cli {

namespace {

struct SettingsReadOptions {
    std::string out;
    bool json = false;
};

int RunSettingsRead(Session& session, const SettingsReadOptions& options) {
    ServoTable table;
    // The order is fixed: identification fills table, and ReadFromServo then works with that same
    // table. A code other than kExitOk from either is passed on unchanged.
    if (const int code = IdentifyForSettings(session.Link(), table); code != kExitOk) return code;
    ReadSettingsResult read;
    if (const int code = ReadFromServo(session.Link(), table, read); code != kExitOk) return code;
    // The servo's own values, not what showing them on the page would make of them.
    PrintSettings(read.asRead, options.json);
    if (options.out.empty()) return kExitOk;
    const std::filesystem::path out = PathFromUtf8(options.out);
    const FileResult saved = SaveParameterFile(out, read.asRead);
    if (!saved.Ok()) return ReportFileProblem(saved, out, table, nullptr);
    // Goes to stderr so that stdout carries the settings alone, which keeps the --json output
    // parseable.
    std::fprintf(stderr, "Saved the settings to %s\n", options.out.c_str());
    return kExitOk;
}

}  // namespace

void AddSettingsRead(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "read",
        "Identify the servo as the program page does (torque and run are left off and the "
        "adapter stays in bus mode), read all its settings and print them by name");
    auto options = std::make_shared<SettingsReadOptions>();
    command
        ->add_option("--out", options->out,
                     "also save the settings, as read, to this parameter file")
        ->check(NeedsFileName());
    command->add_flag("--json", options->json, "print one JSON object keyed by the field names");
    // The entry holds the address of options->out. It stays valid because the lambda in the same
    // entry shares ownership of options.
    commands.push_back({command,
                        [options](Session& session) { return RunSettingsRead(session, *options); },
                        true,
                        {},
                        {},
                        {{"--out", &options->out}}});
}

}  // namespace quandor::cli
