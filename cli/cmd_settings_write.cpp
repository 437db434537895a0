/*
 * Writes a parameter file to one servo, or with --each to a row of them. For one servo,
 * RunSettingsWrite reads the file and passes its bytes to ProgramFromFile, whose outcome
 * ReportProgramResult turns into the exit code. For a row, RunSettingsEach gets the session and
 * the whole option set instead.
 */
#include <filesystem>
#include <memory>
#include <string>

#include "cli/numbers.h"
#include "cli/settings_each.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/program_servo.h"
#include "table/parameter_file.h"

namespace quandor::cli {

namespace {

int RunSettingsWrite(Session& session, const std::string& file) {
    // Read the file first: a file that cannot be used costs no exchange.
    const std::filesystem::path path = PathFromUtf8(file);
    const ReadFileResult read = ReadParameterFile(path);
    if (!read.Ok()) return ReportFileProblem(read, path, ServoTable{}, nullptr);
    // Programming and reporting use the same bytes in memory, so the report fits what was sent
    // even if the file has changed on disk since.
    return ReportProgramResult(ProgramFromFile(session.Link(), read.bytes), file, read.bytes);
}

}  // namespace

void AddSettingsWrite(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "write",
        "Identify the servo, load a parameter file of its firmware family as OPEN does (naming "
        "each field the page's rules change), write all settings (addresses 6..49) and read "
        "them back to compare");
    auto options = std::make_shared<EachOptions>();
    command->add_option("FILE", options->file, "parameter file (.dat)")->required();
    // The pointer is kept so that --count and --log can name this flag in needs(); CLI11 then
    // rejects either of them without --each.
    CLI::Option* each = command->add_flag(
        "--each", options->each,
        "program a row of servos: wait for a servo, write and verify it, wait for it to be "
        "taken away, then for the next; Ctrl-C or SIGTERM ends the row. Exit 0 only when "
        "every servo was programmed and verified");
    command->add_option("--count", options->count, "with --each: stop after N servos")
        ->transform(NumberIn(1, 1000000))
        ->needs(each);
    command
        ->add_option("--log", options->log,
                     "with --each: append one CSV row per servo to LOG "
                     "(time,servo,id,firmware,result,detail); a file with other content is "
                     "refused; a row that cannot be written in whole stops the run (exit 3)")
        ->check(NeedsFileName())
        ->needs(each);
    // This entry holds the addresses of options->file and options->log. The lambda beside them
    // shares ownership of options, so they stay valid as long as the entry keeps it.
    commands.push_back({command,
                        [options](Session& session) {
                            return options->each ? RunSettingsEach(session, *options)
                                                 : RunSettingsWrite(session, options->file);
                        },
                        true,
                        {},
                        {{"FILE", &options->file, "the parameter file"}},
                        {{"--log", &options->log}}});
}

}  // namespace quandor::cli
