#include "ops/program_servo.h"

#include "ops/settings_transfer.h"
#include "table/setting_rules.h"

namespace quandor {

ProgramResult ProgramFromFile(CServoUsb& link, const ParameterBytes& file) {
    using Stage = ProgramResult::Stage;
    auto hold = link.Hold();
    ProgramResult result;
    result.table = StartingTable();
    ServoTable& table = result.table;

    result.identify = IdentifyServo(link, table, IdentifyMode::Program);
    if (result.identify.result != IdentifyResult::Ok) {
        result.stage = Stage::Identify;
        return result;
    }
    result.file = LoadSettings(file, table);
    if (!result.file.Ok()) {
        result.stage = Stage::File;
        return result;
    }
    result.write = WriteSettings(link, table, ModeIndex(table));
    if (!result.write.status.Ok()) {
        result.stage = Stage::Write;
        return result;
    }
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
    auto hold = link.Hold();
    FileComparison result;
    result.table = StartingTable();
    ServoTable& table = result.table;

    result.identify = IdentifyServo(link, table, IdentifyMode::Program);
    if (result.identify.result != IdentifyResult::Ok) {
        result.stage = Stage::Identify;
        return result;
    }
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
    result.differences = CompareSettings(read.asRead, table, kWritableBlock);
    return result;
}

}  // namespace quandor
