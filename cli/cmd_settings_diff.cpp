/*
 * Compares a servo's settings with what writing a parameter file would send and prints the fields
 * that differ. CompareWithFile does the whole exchange and records in stage where it ended. Each
 * stage short of Done has its own result in the struct, which goes to the matching reporter.
 */
#include <cstdio>
#include <memory>
#include <string>

#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/program_servo.h"

namespace quandor::cli {

namespace {

int RunSettingsDiff(Session& session, const std::string& file) {
    // Read the file first: a file that cannot be used costs no exchange.
    const std::filesystem::path path = PathFromUtf8(file);
    const ReadFileResult read = ReadParameterFile(path);
    // No servo has been identified yet, so the reporter gets an empty table and no file bytes. The
    // File stage below can pass both.
    if (!read.Ok()) return ReportFileProblem(read, path, ServoTable{}, nullptr);

    const FileComparison r = CompareWithFile(session.Link(), read.bytes);
    using Stage = FileComparison::Stage;
    switch (r.stage) {
        case Stage::Identify:
            return ReportIdentifyFailure(r.identify, r.table);
        case Stage::File:
            return ReportFileProblem(r.file, file, r.table, &read.bytes);
        case Stage::Read:
            return ReportReadFailure(r.read, r.table);
        case Stage::Done:
            break;
    }
    // Printed ahead of the differences because their "sent" column holds values after these
    // adjustments, which need not be the ones in the file.
    PrintAdjusted(r.file.adjusted);
    for (const FieldDifference& d : r.differences)
        std::printf("%-15s servo %6d  sent %6d\n", d.Label().c_str(), d.left, d.right);
    if (r.differences.empty()) {
        std::printf("The servo's settings agree with what writing %s sends\n", file.c_str());
        return kExitOk;
    }
    // Differences have an exit code of their own, so a script can tell them from a failed
    // exchange.
    return kExitDiffer;
}

}  // namespace

void AddSettingsDiff(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "diff",
        "Compare the servo's settings (addresses 6..49, as the servo holds them) with what "
        "`settings write` would send for a parameter file of the servo's firmware family (the "
        "file after the page's rules), field by field; exit status 0 when they agree, 4 when "
        "they differ");
    auto file = std::make_shared<std::string>();
    command->add_option("FILE", *file, "parameter file (.dat)")->required();
    commands.push_back(
        {command, [file](Session& session) { return RunSettingsDiff(session, *file); }});
}

}  // namespace quandor::cli
