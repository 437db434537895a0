#include "cli/keep_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <utility>
#include <vector>

#include "cli/adapter_watch.h"
#include "cli/batch_log.h"
#include "cli/bus.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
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

// Whether name is one that a backup gets: STEM-servoID-YYYYMMDD-HHMMSS.dat,
// or with "-N" before ".dat".
bool IsBackupName(const std::string& name) {
    static const std::regex kBackup(R"(.+-servo[0-9]+-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.dat)");
    return std::regex_match(name, kBackup);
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
    BusServo found;
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
        if (attempt && !PauseUnlessInterrupted(kFindPause)) break;
        found = FindServoOnBus(link);
        if (found.status.Ok()) break;
    }
    if (!found.status.Ok()) {
        if (AnswersOnlyAsBootloader(link))
            std::fprintf(stderr,
                         "The upgrade did not take: after its last block the servo still answers "
                         "only as its bootloader. Upgrade it again.\n");
        else
            std::fprintf(stderr, "No Find Servo! after the upgrade (%s): no servo answered\n",
                         Describe(found.status).c_str());
        return kExitDevice;
    }
    std::uint8_t head[3] = {};
    const LinkResult read = link.Read(found.id, 0, std::span(head));
    if (!read.Ok()) {
        std::fprintf(stderr,
                     "servo %d answers after the upgrade, but its firmware version could "
                     "not be read (%s)\n",
                     found.id, Describe(read).c_str());
        return kExitDevice;
    }
    const std::uint8_t version = head[reg::FirmwareVersion];
    std::printf("servo %d runs firmware 0x%02X (V%d.%d)\n", found.id, version, version >> 4,
                version & 0x0F);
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
    const BusServo found = FindServoOnBus(link);
    if (!found.status.Ok()) {
        std::fprintf(stderr, "No Find Servo! (%s): nothing was upgraded\n",
                     Describe(found.status).c_str());
        if (AnswersOnlyAsBootloader(link)) RefuseKeepingFromBootloader(target.firmwareFile);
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
