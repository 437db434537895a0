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

// Names tried after the first when two backups fall in the same second.
constexpr int kBackupNameAttempts = 100;

// The n-th name for a backup of servo id next to the firmware file: the
// first without a number, then "-2", "-3" and on.
std::filesystem::path DefaultBackupPath(const std::string& firmwareFile, std::uint8_t id,
                                        const std::string& time, int n) {
    const std::filesystem::path firmware = PathFromUtf8(firmwareFile);
    std::string name = Utf8FromPath(firmware.stem()) + "-servo" + std::to_string(id) + "-" + time;
    if (n > 1) name += "-" + std::to_string(n);
    return firmware.parent_path() / PathFromUtf8(name + ".dat");
}

// Saves the backup where it cannot replace anything: the path given (unless
// forced), or the first free default name.
FileResult SaveBackup(const BackupTarget& target, std::uint8_t id, const ServoTable& settings,
                      std::filesystem::path& path) {
    if (!target.path.empty()) {
        path = PathFromUtf8(target.path);
        return SaveParameterFile(path, settings,
                                 target.force ? SaveMode::ReplaceReadOnly : SaveMode::CreateNew);
    }
    const std::string time = LocalTimeNow("%Y%m%d-%H%M%S");
    FileResult saved;
    for (int n = 1; n <= kBackupNameAttempts; ++n) {
        path = DefaultBackupPath(target.firmwareFile, id, time, n);
        saved = SaveParameterFile(path, settings, SaveMode::CreateNew);
        if (saved.problem != FileProblem::Exists) break;
    }
    return saved;
}

}  // namespace

int CheckBackupTarget(const BackupTarget& target) {
    if (target.path.empty()) return kExitOk;
    namespace fs = std::filesystem;
    const fs::path backup = PathFromUtf8(target.path);
    std::error_code ec;
    if (!target.force && fs::symlink_status(backup, ec).type() != fs::file_type::not_found) {
        std::fprintf(stderr,
                     "--backup %s exists already; name a new file, or add --force to replace "
                     "it. Nothing was upgraded.\n",
                     target.path.c_str());
        return kExitUsage;
    }
    return kExitOk;
}

std::optional<SettingsBackup> BackUpSettings(CServoUsb& link, const BackupTarget& target,
                                             int& code) {
    code = kExitDevice;
    const BusServo found = FindServoOnBus(link);
    if (!found.status.Ok()) {
        std::fprintf(stderr, "No Find Servo! (%s): nothing was upgraded\n",
                     Describe(found.status).c_str());
        return std::nullopt;
    }
    ServoTable table = StartingTable();
    table[reg::ServoId] = found.id;
    ReadSettingsResult read;
    if (ReadFromServo(link, table, read) != kExitOk) {
        std::fprintf(stderr, "Nothing was upgraded.\n");
        return std::nullopt;
    }
    std::filesystem::path path;
    const FileResult saved = SaveBackup(target, found.id, read.asRead, path);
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
    const ProgramResult r = ProgramFromFile(link, bytes, FileMeaning::Kept);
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
