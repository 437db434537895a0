#include <cstdio>
#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "table/settings_diff.h"

namespace quandor::cli {

namespace {

int RunSettingsDiff(Session& session, const std::string& file) {
    CServoUsb& link = session.Link();
    ServoTable table;
    if (const int code = IdentifyForSettings(link, table); code != kExitOk) return code;
    const ReadFileResult read = ReadParameterFile(file);
    if (!read.Ok()) return ReportFileProblem(read, file, table, nullptr);
    ReadSettingsResult servo;
    if (const int code = ReadFromServo(link, table, servo); code != kExitOk) return code;

    ServoTable fromFile;
    DecodeSettings(read.bytes, fromFile, kSettingsBlock);
    const auto differences = CompareSettings(servo.asRead, fromFile, kWritableBlock);
    for (const FieldDifference& d : differences)
        std::printf("%-15s servo %6d  file %6d\n", d.Label().c_str(), d.left, d.right);
    if (differences.empty()) {
        std::printf("The servo's settings agree with %s\n", file.c_str());
        return kExitOk;
    }
    return kExitDiffer;
}

}  // namespace

void AddSettingsDiff(CLI::App& settings, CommandList& commands) {
    CLI::App* command = settings.add_subcommand(
        "diff",
        "Compare the servo's settings (addresses 6..49, as the servo holds them) with a "
        "parameter file, field by field; exit status 0 when they agree, 4 when they differ");
    auto file = std::make_shared<std::string>();
    command->add_option("FILE", *file, "parameter file (.dat)")->required();
    commands.push_back(
        {command, [file](Session& session) { return RunSettingsDiff(session, *file); }});
}

}  // namespace quandor::cli
