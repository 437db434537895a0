#include <cstdio>
#include <memory>
#include <string>

#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/numbers.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/program_servo.h"

namespace quandor::cli {

namespace {

std::string CarryRefusedText(const ProgramResult& r) {
    const FieldRow* field = FindField(r.refused->address);
    char text[200];
    std::snprintf(text, sizeof text,
                  "%s cannot be carried over to firmware 0x%02X: it would be %d and the %s pulse "
                  "scheme holds %d..%d",
                  field ? field->name : "?", r.table[reg::FirmwareVersion], r.refused->value,
                  Describe(PulseSchemeFor(r.table[reg::FirmwareVersion])), r.refused->range.min,
                  r.refused->range.max);
    return text;
}

}  // namespace

int ReportProgramResult(const ProgramResult& r, const std::string& file,
                        const ParameterBytes& bytes) {
    using Stage = ProgramResult::Stage;
    switch (r.stage) {
        case Stage::Identify:
            return ReportIdentifyFailure(r.identify, r.table);
        case Stage::File:
            return ReportFileProblem(r.file, PathFromUtf8(file), r.table, &bytes);
        case Stage::Carry:
            std::fprintf(stderr, "%s\n", CarryRefusedText(r).c_str());
            return kExitDevice;
        default:
            break;
    }
    if (r.carried)
        std::printf(
            "Pulse end points carried over to the %s scheme of firmware 0x%02X: %d..%d us "
            "around %d us\n",
            Describe(PulseSchemeFor(r.table[reg::FirmwareVersion])), r.table[reg::FirmwareVersion],
            r.carried->min, r.carried->max, r.carried->centre);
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
    std::fprintf(stderr, "%s\n", kNotHeld);
    return kExitDevice;
}

std::string ProgramFailureDetail(const ProgramResult& r) {
    using Stage = ProgramResult::Stage;
    auto with = [](const char* message, const std::string& why) {
        return why.empty() ? std::string(message) : std::string(message) + " (" + why + ")";
    };
    switch (r.stage) {
        case Stage::Done:
            return "";
        case Stage::Identify:
            if (r.identify.result == IdentifyResult::OldFirmware) {
                char version[24];
                std::snprintf(version, sizeof version, "the servo has 0x%02X",
                              r.table[reg::FirmwareVersion]);
                return with(MessageFor(r.identify.result), version);
            }
            return with(MessageFor(r.identify.result), r.identify.status.Describe());
        case Stage::File:
            return r.file.message;
        case Stage::Carry:
            return CarryRefusedText(r);
        case Stage::Write:
            return with(kWriteFail, r.write.status.Describe());
        case Stage::ReadBack:
            return with(kReadFail, r.readBack.status.Describe());
        case Stage::Mismatch: {
            std::string fields;
            for (const FieldDifference& d : r.differences)
                fields += (fields.empty() ? "" : ", ") + d.Label();
            std::string message = kNotHeld;
            message.pop_back();  // the full stop
            return with(message.c_str(), fields);
        }
    }
    return "";
}

namespace {

int RunSettingsWrite(Session& session, const std::string& file) {
    // Read the file first: a file that cannot be used costs no exchange.
    const std::filesystem::path path = PathFromUtf8(file);
    const ReadFileResult read = ReadParameterFile(path);
    if (!read.Ok()) return ReportFileProblem(read, path, ServoTable{}, nullptr);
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
        ->check([](const std::string& value) {
            return value.empty() ? std::string("needs a file name") : std::string();
        })
        ->needs(each);
    commands.push_back({command,
                        [options](Session& session) {
                            return options->each ? RunSettingsEach(session, *options)
                                                 : RunSettingsWrite(session, options->file);
                        },
                        true, [options] { return CheckEachOptions(*options); }});
}

}  // namespace quandor::cli
