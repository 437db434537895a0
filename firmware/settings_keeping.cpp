/*
 * Reads a servo's settings and saves them to a file before an upgrade, then finds the servo again,
 * reads its version and programs the settings back. Both steps after the upgrade go through
 * FindServoAgain, which retries while the servo restarts; the read before it looks once.
 * DefaultBackupPath builds the names that IsBackupName recognises, so the two must change together
 * or BackupsNextTo misses saved files. The caller carries the table and path from one step to the
 * next.
 */
#include "firmware/settings_keeping.h"

#include <algorithm>
#include <regex>
#include <utility>
#include <vector>

#include "common/local_time.h"
#include "common/utf8_path.h"

namespace quandor {

namespace {

// Names tried after the first when two backups fall in the same second.
constexpr int kBackupNameAttempts = 100;

// The n-th name for a backup of servo id next to the firmware file: the
// first without a number, then "-2", "-3" and on.
std::filesystem::path DefaultBackupPath(const std::string& firmwareFile, std::uint8_t id,
                                        const std::string& time, int n) {
    const std::filesystem::path firmware = PathFromUtf8(firmwareFile);
    std::string name = Utf8FromPath(firmware.stem()) + "-servo" + std::to_string(id) + "-" + time;
    // Appended piece by piece: "-" + std::to_string(n) trips GCC 12's
    // -Wrestrict in the Windows unity build, a false alarm.
    if (n > 1) {
        name += '-';
        name += std::to_string(n);
    }
    return firmware.parent_path() / PathFromUtf8(name + ".dat");
}

}  // namespace

SettingsRead ReadSettingsToKeep(CServoUsb& link) {
    SettingsRead r;
    r.table = StartingTable();
    r.found = FindServoOnBus(link);
    if (!r.found.status.Ok()) {
        r.bootloaderOnly = AnswersOnlyAsBootloader(link);
        return r;
    }
    // The table starts from defaults, so the id that answered must go in before the read uses it.
    r.table[reg::ServoId] = r.found.id;
    r.read = ReadSettings(link, r.table);
    return r;
}

FileResult SaveSettingsBackup(const BackupTarget& target, std::uint8_t id,
                              const ServoTable& settings, std::filesystem::path& path) {
    if (!target.path.empty()) {
        path = PathFromUtf8(target.path);
        return SaveParameterFile(path, settings,
                                 target.force ? SaveMode::ReplaceReadOnly : SaveMode::CreateNew);
    }
    // Taken once, so that the names tried below differ in their number alone.
    const std::string time = LocalTimeNow("%Y%m%d-%H%M%S");
    FileResult saved;
    for (int n = 1; n <= kBackupNameAttempts; ++n) {
        path = DefaultBackupPath(target.firmwareFile, id, time, n);
        saved = SaveParameterFile(path, settings, SaveMode::CreateNew);
        // Only a taken name moves on to the next; success or any other failure ends the search.
        // With all 100 names taken, the caller gets Exists and the path ending in "-100.dat".
        if (saved.problem != FileProblem::Exists) break;
    }
    return saved;
}

bool IsBackupName(const std::string& name) {
    static const std::regex kBackup(R"(.+-servo[0-9]+-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.dat)");
    return std::regex_match(name, kBackup);
}

std::vector<std::string> BackupsNextTo(const std::string& firmwareFile) {
    namespace fs = std::filesystem;
    // Empty for a bare file name: the listing then uses ".", but the results are joined to the
    // empty folder and stay bare names.
    fs::path folder = PathFromUtf8(firmwareFile).parent_path();
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one unreadable entry is skipped without ending the listing.
        std::error_code statError;
        if (!it->is_regular_file(statError)) continue;
        if (!IsBackupName(Utf8FromPath(it->path().filename()))) continue;
        const auto written = it->last_write_time(statError);
        if (!statError) found.emplace_back(written, folder / it->path().filename());
    }
    // Equal write times fall back to the path, which keeps the order the same whatever order the
    // folder lists them in.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<std::string> names;
    for (const auto& [written, path] : found) names.push_back(Utf8FromPath(path));
    return names;
}

BusServo FindServoAgain(CServoUsb& link, const Pause& pause) {
    BusServo found;
    for (int attempt = 0; attempt < kFindAgainAttempts; ++attempt) {
        // No pause before the first attempt: 15 attempts wait at most 14 times 200 ms, 2.8 s
        // besides the pings. A stop returns the last failed answer.
        if (attempt && !pause(kFindAgainPause)) break;
        found = FindServoOnBus(link);
        // A servo that refused the ping is there: asking again would take
        // a refused step for a lost reply.
        if (found.status.Ok() || found.status.link.error == LinkError::Refused) break;
    }
    return found;
}

FirmwareCheck CheckFirmwareAfterUpgrade(CServoUsb& link, const Pause& pause) {
    FirmwareCheck r;
    r.found = FindServoAgain(link, pause);
    if (!r.found.status.Ok()) {
        r.bootloaderOnly = AnswersOnlyAsBootloader(link);
        return r;
    }
    std::uint8_t head[3] = {};
    // The read starts at address 0, so a register's address is also its index in head.
    r.read = link.Read(r.found.id, 0, std::span(head));
    if (r.read.Ok()) r.version = head[reg::FirmwareVersion];
    return r;
}

RestoreResult RestoreKeptSettings(CServoUsb& link, const ServoTable& settings, const Pause& pause) {
    RestoreResult r;
    r.found = FindServoAgain(link, pause).status.Ok();
    if (!r.found) return r;
    r.program = ProgramFromFile(link, EncodeSettings(settings), FileMeaning::Kept);
    return r;
}

}  // namespace quandor
