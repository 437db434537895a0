/*
 * Programs a servo from a parameter file, or checks a servo against one, with the same opening
 * steps: a starting image, identification, then the file loaded into the image that identification
 * filled. Both functions stop at the first step that fails and name it in the stage, leaving the
 * results of later steps at their defaults. Differences found while programming set the stage to
 * Mismatch, whereas the comparison lists them and stays at Done.
 */
#include "ops/program_servo.h"

#include "ops/settings_transfer.h"
#include "table/setting_rules.h"

namespace quandor {

namespace {

// The file with its pulse end points converted to the scheme of the servo's
// version, when the two differ and the families match (a file of another
// family is refused as it stands).
ParameterBytes CarryPulseWidths(const ParameterBytes& file, std::uint8_t servoVersion,
                                ProgramResult& result) {
    const std::uint8_t fileVersion = file[reg::FirmwareVersion];
    if (!SameFamily(fileVersion, servoVersion) ||
        PulseSchemeFor(fileVersion) == PulseSchemeFor(servoVersion))
        return file;
    ServoTable settings{};
    DecodeSettings(file, settings, kSettingsBlock);
    // The widths have to be taken out before the version is replaced: the table is all that
    // PulseWidthsOf and StorePulseWidths are given to tell one scheme from the other.
    const PulseWidths widths = PulseWidthsOf(settings);
    settings[reg::FirmwareVersion] = servoVersion;
    result.refused = StorePulseWidths(settings, widths);
    // The caller tests refused before it uses the returned bytes, so this file goes no further.
    if (result.refused) return file;
    result.carried = widths;
    ParameterBytes carried = EncodeSettings(settings);
    // Still the file's version, so that the family check says what it says.
    carried[reg::FirmwareVersion] = fileVersion;
    return carried;
}

}  // namespace

ProgramResult ProgramFromFile(CServoUsb& link, const ParameterBytes& file, FileMeaning meaning) {
    using Stage = ProgramResult::Stage;
    ProgramResult result;
    result.table = StartingTable();
    ServoTable& table = result.table;

    result.identify = IdentifyServo(link, table, IdentifyMode::Program);
    if (result.identify.result != IdentifyResult::Ok) {
        result.stage = Stage::Identify;
        return result;
    }
    const ParameterBytes bytes = meaning == FileMeaning::Kept
                                     ? CarryPulseWidths(file, table[reg::FirmwareVersion], result)
                                     : file;
    if (result.refused) {
        result.stage = Stage::Carry;
        return result;
    }
    result.file = LoadSettings(bytes, table);
    if (!result.file.Ok()) {
        result.stage = Stage::File;
        return result;
    }
    result.write = WriteSettings(link, table, ModeIndex(table));
    if (!result.write.status.Ok()) {
        result.stage = Stage::Write;
        return result;
    }
    // Reading back into a copy leaves table as the image that was written, for the caller and for
    // the comparison below.
    ServoTable back = table;
    ReadSettingsResult read = ReadSettings(link, back);
    result.readBack = read;
    if (!read.status.Ok()) {
        result.stage = Stage::ReadBack;
        return result;
    }
    result.differences = CompareSettings(table, read.asRead, kWritableBlock);
    if (!result.differences.empty()) result.stage = Stage::Mismatch;
    return result;
}

FileComparison CompareWithFile(CServoUsb& link, const ParameterBytes& file) {
    using Stage = FileComparison::Stage;
    FileComparison result;
    result.table = StartingTable();
    ServoTable& table = result.table;

    result.identify = IdentifyServo(link, table, IdentifyMode::Program);
    if (result.identify.result != IdentifyResult::Ok) {
        result.stage = Stage::Identify;
        return result;
    }
    // Copied after identification, so it has the servo's ID and version, and before LoadSettings
    // puts the file's values into table.
    ServoTable servo = table;
    result.file = LoadSettings(file, table);
    if (!result.file.Ok()) {
        result.stage = Stage::File;
        return result;
    }
    ReadSettingsResult read = ReadSettings(link, servo);
    result.read = read;
    if (!read.status.Ok()) {
        result.stage = Stage::Read;
        return result;
    }
    // The servo is on the left here; ProgramFromFile has the written image on the left.
    result.differences = CompareSettings(read.asRead, table, kWritableBlock);
    return result;
}

}  // namespace quandor
