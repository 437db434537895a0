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

int RunSettingsWrite(Session& session, const std::string& file) {
    // Read the file first: a file that cannot be used costs no exchange.
    const std::filesystem::path path = PathFromUtf8(file);
    const ReadFileResult read = ReadParameterFile(path);
    if (!read.Ok()) return ReportFileProblem(read, path, ServoTable{}, nullptr);

    const ProgramResult r = ProgramFromFile(session.Link(), read.bytes);
    using Stage = ProgramResult::Stage;
    switch (r.stage) {
        case Stage::Identify:
            return ReportIdentifyFailure(r.identify, r.table);
        case Stage::File:
            return ReportFileProblem(r.file, path, r.table, &read.bytes);
        default:
            break;
    }
    PrintLog(r.file.log);
    PrintAdjusted(r.file.adjusted);
    if (r.stage == Stage::Write) return ReportFailure(r.write);
    PrintLog(r.write.log);
    if (r.stage == Stage::ReadBack) return ReportFailure(r.readBack);
    if (r.stage == Stage::Done) {
        std::printf("Read back: addresses %d..%d agree\n", kWritableBlock.address,
                    kWritableBlock.address + kWritableBlock.count - 1);
        return kExitOk;
    }
    for (const FieldDifference& d : r.differences)
        std::fprintf(stderr, "%s: written %d, the servo holds %d\n", d.Label().c_str(), d.left,
                     d.right);
    std::fprintf(stderr, "The servo does not hold what was written.\n");
    return kExitDevice;
}

}  // namespace

void AddSettingsWrite(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "write",
        "Identify the servo, load a parameter file of its firmware family as OPEN does (naming "
        "each field the page's rules change), write all settings (addresses 6..49) and read "
        "them back to compare");
    auto file = std::make_shared<std::string>();
    command->add_option("FILE", *file, "parameter file (.dat)")->required();
    commands.push_back(
        {command, [file](Session& session) { return RunSettingsWrite(session, *file); }});
}

}  // namespace quandor::cli
