#include "cli/keep_settings.h"

#include <cstdio>
#include <filesystem>

#include "cli/adapter_watch.h"
#include "cli/batch_log.h"
#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "ops/identify.h"
#include "ops/program_servo.h"
#include "ops/settings_transfer.h"
#include "table/parameter_file.h"

namespace quandor::cli {

namespace {

// A servo restarting on new firmware takes a moment before it answers.
constexpr int kFindAttempts = 15;
constexpr auto kFindPause = std::chrono::milliseconds(200);

std::filesystem::path DefaultBackupPath(const std::string& firmwareFile, std::uint8_t id) {
    const std::filesystem::path firmware = PathFromUtf8(firmwareFile);
    const std::string name = Utf8FromPath(firmware.stem()) + "-servo" + std::to_string(id) + "-" +
                             LocalTimeNow("%Y%m%d-%H%M%S") + ".dat";
    return firmware.parent_path() / PathFromUtf8(name);
}

}  // namespace

std::optional<SettingsBackup> BackUpSettings(CServoUsb& link, const std::string& firmwareFile,
                                             const std::string& backupPath, int& code) {
    code = kExitDevice;
    const BusServo found = FindServoOnBus(link);
    if (!found.status.Ok()) {
        std::fprintf(stderr, "No Find Servo! (%s): nothing was upgraded\n",
                     found.status.Describe().c_str());
        return std::nullopt;
    }
    ServoTable table = StartingTable();
    table[reg::ServoId] = found.id;
    ReadSettingsResult read;
    if (ReadFromServo(link, table, read) != kExitOk) {
        std::fprintf(stderr, "Nothing was upgraded.\n");
        return std::nullopt;
    }
    const std::filesystem::path path =
        backupPath.empty() ? DefaultBackupPath(firmwareFile, found.id) : PathFromUtf8(backupPath);
    const FileResult saved = SaveParameterFile(path, read.asRead);
    if (!saved.Ok()) {
        ReportFileProblem(saved, path, table, nullptr);
        std::fprintf(stderr, "Nothing was upgraded.\n");
        code = kExitBadFile;
        return std::nullopt;
    }
    std::printf("settings saved in %s\n", Utf8FromPath(path).c_str());
    std::fflush(stdout);
    code = kExitOk;
    return SettingsBackup{Utf8FromPath(path), read.asRead};
}

int RestoreSettings(CServoUsb& link, const SettingsBackup& backup) {
    bool answered = false;
    for (int attempt = 0; attempt < kFindAttempts && !answered; ++attempt) {
        if (attempt && !PauseUnlessInterrupted(kFindPause)) break;
        answered = FindServoOnBus(link).status.Ok();
    }
    if (!answered) {
        std::fprintf(stderr, "No Find Servo! after the upgrade: settings kept in %s\n",
                     backup.path.c_str());
        return kExitDevice;
    }
    const ParameterBytes bytes = EncodeSettings(backup.settings);
    const ProgramResult r = ProgramFromFile(link, bytes);
    if (r.stage == ProgramResult::Stage::File && r.file.problem == FileProblem::WrongFamily) {
        std::fprintf(stderr,
                     "%s: settings kept in %s (they are of firmware 0x%02X, the servo "
                     "now has 0x%02X)\n",
                     r.file.message.c_str(), backup.path.c_str(), bytes[reg::FirmwareVersion],
                     r.table[reg::FirmwareVersion]);
        return kExitDevice;
    }
    if (ReportProgramResult(r, backup.path, bytes) != kExitOk) {
        std::fprintf(stderr, "settings kept in %s\n", backup.path.c_str());
        return kExitDevice;
    }
    std::printf("settings restored\n");
    return kExitOk;
}

}  // namespace quandor::cli
