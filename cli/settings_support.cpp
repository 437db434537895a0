/*
 * Carries the settings commands from finding a servo to printing its fields, and turns failures
 * into messages and exit codes. IdentifyForSettings fills a table that ReadFromServo then reads
 * into and PrintSettings shows; the firmware version in that table decides how pulses and gains
 * are worded. ReportProgramResult replays a finished programming run stage by stage, through the
 * same log and failure printers. Settings, logs and adjustments go to standard output, failure
 * messages to standard error.
 */
#include "cli/settings_support.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/next_steps.h"
#include "common/utf8_path.h"
#include "ops/identify.h"
#include "ops/outcome_words.h"
#include "ops/program_servo.h"
#include "table/setting_rules.h"
#include "table/settings_fields.h"

namespace quandor::cli {

namespace {

// What a value means, for people; "" where the number says it all.
std::string Meaning(const ServoTable& table, const FieldRow& row) {
    // The wording depends on the version byte in the same table, so a table without the servo's
    // version gets the wrong units and gain names.
    const std::uint8_t version = table[reg::FirmwareVersion];
    const bool relative = PulseSchemeFor(version) == PulseScheme::Relative;
    const bool di = GainLabellingFor(version) == GainLabelling::DI;
    const std::uint8_t v = table[row.address];
    switch (row.address) {
        case reg::ByteOrderFlag:
            return v ? "high byte first" : "low byte first";
        case reg::FirmwareVersion: {
            // The high four bits are the major version and the low four the minor, both in hex:
            // 0x2A prints as V2.A.
            char text[48];
            std::snprintf(text, sizeof text, "0x%02X, V%X.%X, %s pulse scheme, %s gains", v, v >> 4,
                          v & 0x0F, Describe(PulseSchemeFor(v)), Describe(GainLabellingFor(v)));
            return text;
        }
        case reg::PGainA:
            return "P";
        case reg::AccOrD:
            return di ? "D" : "ACC";
        case reg::DccOrI:
            return di ? "I, not used by this firmware's labelling" : "DCC";
        case reg::Ra:
            return di ? "RA, not used by this firmware's labelling" : "RA";
        case reg::CycleMode:
            // The byte comes from the servo and may lie past the last mode word, so it is checked
            // before it is used as an index.
            return std::size_t{v} < ModeWords().size() ? ModeWords()[v] : "no mode";
        case reg::Direction:
            return DirectionCaption(v);
        case reg::FailSafe:
            return FailSafeCaption(v);
        case reg::Resolution: {
            const int index = ResolutionIndex(v);
            return index < 0 ? "none" : ResolutionWords()[static_cast<std::size_t>(index)];
        }
        case reg::MaxPulse:
            return relative ? "us above centre" : "us";
        case reg::MinPulse:
            return relative ? "us below centre" : "us";
        // Under the relative scheme the centre is an offset: 20 here means 1520 us, and the two
        // end points are distances from that centre.
        case reg::CenterPulse:
            return relative ? "us from 1500 us" : "us";
        // The number printed stays in steps of 20 ms: a value of 50 is one second.
        case reg::ReloadTime:
            return "x20 ms";
        case reg::OverloadTime:
            return v == 0 ? "x20 ms, overload protection off" : "x20 ms";
        // The index is found from the whole table, not from this byte alone. It counts from 0 and
        // the setting from 1, so index 0 prints as setting 1.
        case reg::DeadBandB: {
            const int index = DeadBandIndex(table);
            return index < 0 ? "dead band: none of 1..5"
                             : "dead band setting " + std::to_string(index + 1);
        }
        default:
            return "";
    }
}

}  // namespace

int IdentifyForSettings(CServoUsb& link, ServoTable& table) {
    // Whatever the caller's table held is replaced first, so nothing from an earlier servo is left
    // in it.
    table = StartingTable();
    const Identification found = IdentifyServo(link, table, IdentifyMode::Program);
    if (found.result == IdentifyResult::Ok) return kExitOk;
    return ReportIdentifyFailure(found, table);
}

int ReadFromServo(CServoUsb& link, ServoTable& table, ReadSettingsResult& result) {
    result = ReadSettings(link, table);
    if (result.status.Ok()) return kExitOk;
    return ReportReadFailure(result, table);
}

// The servo number in the message comes from the table, so the servo must have been identified
// into it before.
int ReportReadFailure(const OpResult& result, const ServoTable& table) {
    std::fprintf(stderr, "%s (servo %d, %s)\n", kReadFail, table[reg::ServoId],
                 Describe(result.status).c_str());
    return kExitDevice;
}

void PrintSettings(const ServoTable& table, bool json) {
    // An ordered object keeps the fields in FieldRows order; the library's plain object would sort
    // them by name.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const FieldRow& row : FieldRows()) {
        if (!InSettingsBlock(row)) continue;
        if (json) {
            out[row.name] = FieldValue(table, row);
            continue;
        }
        const std::string meaning = Meaning(table, row);
        std::printf("%-15s %6d%s%s\n", row.name, FieldValue(table, row),
                    meaning.empty() ? "" : "  ", meaning.c_str());
    }
    if (json) std::printf("%s\n", out.dump(2).c_str());
}

void PrintLog(const LogEntries& log) {
    for (const std::string& entry : log) {
        std::string text;
        // Entries may end their lines with CR LF; dropping the CR leaves plain line feeds, so "a",
        // CR, LF, "b" prints as two clean lines.
        for (const char c : entry)
            if (c != '\r') text += c;
        std::printf("%s\n", text.c_str());
    }
}

void PrintAdjusted(const std::vector<FieldDifference>& adjusted) {
    for (const FieldDifference& d : adjusted)
        std::printf("%s: file %d, sent %d\n", d.Label().c_str(), d.left, d.right);
}

// The log is printed here, so callers must not print it as well. A result whose status is Ok adds
// nothing on standard error but still returns kExitDevice.
int ReportFailure(const OpResult& result) {
    PrintLog(result.log);
    // With these two errors the text stands alone, since saying that the servo did not answer
    // would blame it for a fault of the adapter link.
    if (result.status.link.error == LinkError::Refused ||
        result.status.link.error == LinkError::Unplugged)
        std::fprintf(stderr, "%s\n", Describe(result.status).c_str());
    else if (!result.status.Ok())
        std::fprintf(stderr, "The servo did not answer the %s\n", Describe(result.status).c_str());
    return kExitDevice;
}

// fileBytes may be null: RunSettingsEach passes null, with an empty table, when the file could not
// be read.
int ReportFileProblem(const FileResult& result, const std::filesystem::path& path,
                      const ServoTable& servo, const ParameterBytes* fileBytes) {
    std::fprintf(stderr, "%s\n",
                 ExplainFileProblem(result, Utf8FromPath(path), &servo, fileBytes).Line().c_str());
    return kExitBadFile;
}

int ReportProgramResult(const ProgramResult& r, const std::string& file,
                        const ParameterBytes& bytes) {
    using Stage = ProgramResult::Stage;
    // These three stages return at once, before the file's log and its adjusted fields are
    // printed.
    switch (r.stage) {
        case Stage::Identify:
            return ReportIdentifyFailure(r.identify, r.table);
        case Stage::File:
            return ReportFileProblem(r.file, PathFromUtf8(file), r.table, &bytes);
        case Stage::Carry:
            std::fprintf(stderr, "%s\n",
                         ExplainProgram(r, file, bytes, CommandLineNext()).Line().c_str());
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
    // Returns before the write log is printed below, because ReportFailure prints that log itself.
    if (r.stage == Stage::Write) return ReportFailure(r.write);
    PrintLog(r.write.log);
    if (r.stage == Stage::ReadBack) return ReportFailure(r.readBack);
    if (r.stage == Stage::Done) {
        // The last address is start plus count less one: 10 bytes from address 5 end at 14.
        std::printf("Read back: addresses %d..%d agree\n", kWritableBlock.address,
                    kWritableBlock.address + kWritableBlock.count - 1);
        return kExitOk;
    }
    // Only a read-back that differs from what was written gets this far; each differing field is
    // listed before the closing message.
    for (const FieldDifference& d : r.differences)
        std::fprintf(stderr, "%s: written %d, the servo holds %d\n", d.Label().c_str(), d.left,
                     d.right);
    std::fprintf(stderr, "%s\n", kNotHeld);
    return kExitDevice;
}

// RunSettingsEach calls this after a success as well as a failure, and puts the text in the
// servo's log row.
std::string ProgramFailureDetail(const ProgramResult& r, const std::string& file,
                                 const ParameterBytes& bytes) {
    // A row's log keeps the file's own message: the row names the file.
    if (r.stage == ProgramResult::Stage::File) return r.file.message;
    return ExplainProgram(r, file, bytes, CommandLineNext()).Line();
}

}  // namespace quandor::cli
