#include "cli/keep_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "cli/adapter_watch.h"
#include "cli/batch_log.h"
#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/settings_support.h"
#include "common/utf8_path.h"
#include "firmware/settings_keeping.h"
#include "ops/identify.h"
#include "ops/program_servo.h"
#include "ops/settings_transfer.h"
#include "table/parameter_file.h"

namespace quandor::cli {

namespace {

// A servo that runs only its bootloader has no settings to read: the way
// on is an upgrade without --keep-settings and a backup written back.
void RefuseKeepingFromBootloader(const std::string& firmwareFile) {
    std::fprintf(stderr, "%s.\n", kBootloaderOnlyDetail);
    std::fprintf(stderr, "Its settings cannot be read, so --keep-settings cannot keep them.\n");
    const std::vector<std::string> backups = BackupsNextTo(firmwareFile);
    if (backups.empty()) {
        std::fprintf(stderr,
                     "No backup of an earlier --keep-settings lies next to %s; upgrade "
                     "without it: quandorctl firmware flash %s\n",
                     firmwareFile.c_str(), ShellWord(firmwareFile).c_str());
        return;
    }
    std::fprintf(stderr, "Backups next to %s, newest first:\n", firmwareFile.c_str());
    for (const std::string& backup : backups) std::fprintf(stderr, "  %s\n", backup.c_str());
    std::fprintf(stderr,
                 "Upgrade and write the servo's own back: quandorctl firmware flash %s "
                 "--restore BACKUP.dat\n",
                 ShellWord(firmwareFile).c_str());
}

}  // namespace

std::string ShellWord(const std::string& word) {
#ifdef _WIN32
    // cmd.exe and PowerShell: a backslash is a path's own, and double
    // quotes keep the spaces (a name holds no double quote there).
    const char* plainMarks = "_./-:=+,@%\\";
    const std::string open = "\"", close = "\"";
#else
    const char* plainMarks = "_./-:=+,@%";
    const std::string open = "'", close = "'";
#endif
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(plainMarks, c);
    });
    if (plain) return word;
    std::string quoted = open;
#ifdef _WIN32
    quoted += word;
#else
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
#endif
    return quoted + close;
}

std::vector<std::string> BackupsNextTo(const std::string& firmwareFile) {
    namespace fs = std::filesystem;
    fs::path folder = PathFromUtf8(firmwareFile).parent_path();
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code statError;
        if (!it->is_regular_file(statError)) continue;
        if (!IsBackupName(Utf8FromPath(it->path().filename()))) continue;
        const auto written = it->last_write_time(statError);
        if (!statError) found.emplace_back(written, folder / it->path().filename());
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::string> names;
    for (const auto& [written, path] : found) names.push_back(Utf8FromPath(path));
    return names;
}

std::optional<SettingsBackup> LoadBackup(const std::string& path) {
    const ReadFileResult read = ReadParameterFile(PathFromUtf8(path));
    if (!read.Ok()) {
        ReportFileProblem(read, PathFromUtf8(path), ServoTable{}, nullptr);
        std::fprintf(stderr, "Nothing was upgraded.\n");
        return std::nullopt;
    }
    // A file of no firmware family cannot go into any servo: most likely
    // the wrong file was named (the firmware file itself, say).
    if (VersionFamily(read.bytes[reg::FirmwareVersion]) == 0) {
        std::fprintf(stderr,
                     "%s is of firmware 0x%02X, which no servo takes: it is no backup of a "
                     "servo's settings. Nothing was upgraded.\n",
                     path.c_str(), read.bytes[reg::FirmwareVersion]);
        return std::nullopt;
    }
    SettingsBackup backup{path, StartingTable()};
    DecodeSettings(read.bytes, backup.settings, kSettingsBlock);
    return backup;
}

int ConfirmFirmware(CServoUsb& link) {
    const FirmwareCheck r = CheckFirmwareAfterUpgrade(link, PauseUnlessInterrupted);
    if (!r.found.status.Ok()) {
        if (r.bootloaderOnly)
            std::fprintf(stderr,
                         "The upgrade did not take: after its last block the servo still answers "
                         "only as its bootloader. Upgrade it again.\n");
        else
            std::fprintf(stderr, "No Find Servo! after the upgrade (%s): no servo answered\n",
                         Describe(r.found.status).c_str());
        return kExitDevice;
    }
    if (!r.read.Ok()) {
        std::fprintf(stderr,
                     "servo %d answers after the upgrade, but its firmware version could "
                     "not be read (%s)\n",
                     r.found.id, Describe(r.read).c_str());
        return kExitDevice;
    }
    std::printf("servo %d runs firmware 0x%02X (V%d.%d)\n", r.found.id, r.version, r.version >> 4,
                r.version & 0x0F);
    std::fflush(stdout);
    return kExitOk;
}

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
    const SettingsRead r = ReadSettingsToKeep(link);
    if (!r.found.status.Ok()) {
        std::fprintf(stderr, "No Find Servo! (%s): nothing was upgraded\n",
                     Describe(r.found.status).c_str());
        if (r.bootloaderOnly) RefuseKeepingFromBootloader(target.firmwareFile);
        return std::nullopt;
    }
    if (!r.read.status.Ok()) {
        ReportReadFailure(r.read, r.table);
        std::fprintf(stderr, "Nothing was upgraded.\n");
        return std::nullopt;
    }
    std::filesystem::path path;
    const FileResult saved = SaveSettingsBackup(target, r.found.id, r.read.asRead, path);
    if (!saved.Ok()) {
        ReportFileProblem(saved, path, r.table, nullptr);
        std::fprintf(stderr, "Nothing was upgraded.\n");
        code = kExitBadFile;
        return std::nullopt;
    }
    std::printf("settings saved in %s\n", Utf8FromPath(path).c_str());
    std::fflush(stdout);
    code = kExitOk;
    return SettingsBackup{Utf8FromPath(path), r.read.asRead};
}

int RestoreSettings(CServoUsb& link, const SettingsBackup& backup) {
    const RestoreResult restored =
        RestoreKeptSettings(link, backup.settings, PauseUnlessInterrupted);
    if (!restored.found) {
        std::fprintf(stderr, "No Find Servo! after the upgrade: settings kept in %s\n",
                     backup.path.c_str());
        return kExitDevice;
    }
    const ParameterBytes bytes = EncodeSettings(backup.settings);
    const ProgramResult& r = restored.program;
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
