#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "link/servo_usb.h"
#include "ops/identify.h"
#include "ops/program_servo.h"
#include "ops/settings_transfer.h"
#include "table/parameter_file.h"
#include "table/servo_table.h"

namespace quandor {

// Keeping a servo's settings across a firmware upgrade: read and saved as a
// parameter file before it, written back after it.

// Waits the pause unless the caller is asked to stop first; false then.
using Pause = std::function<bool(std::chrono::steady_clock::duration)>;
// A servo restarting on new firmware takes a moment before it answers.
constexpr int kFindAgainAttempts = 15;
constexpr std::chrono::milliseconds kFindAgainPause{200};

// Where the backup goes: a path given, or "" for a name of its own next to
// the firmware file.
struct BackupTarget {
    std::string firmwareFile;
    std::string path;    // a path given, or ""
    bool force = false;  // a file at path may be replaced
};

// The servo's settings before the upgrade: the servo found on the bus and
// addresses 0..49 as read (words in host order).
struct [[nodiscard]] SettingsRead {
    BusServo found;
    bool bootloaderOnly = false;  // nothing answered but a bootloader: no settings to read
    ReadSettingsResult read;      // when found
    ServoTable table;             // the image read into
    bool Ok() const { return found.status.Ok() && read.status.Ok(); }
};
SettingsRead ReadSettingsToKeep(CServoUsb& link);

// Saves the settings where they cannot replace anything: the path given
// (replacing a file there only when forced), or next to the firmware file as
// STEM-servoID-YYYYMMDD-HHMMSS.dat, with "-2", "-3", ... when that is taken.
// path is where it went, or was to go.
FileResult SaveSettingsBackup(const BackupTarget& target, std::uint8_t id,
                              const ServoTable& settings, std::filesystem::path& path);

// Whether name is one that SaveSettingsBackup gives.
bool IsBackupName(const std::string& name);

// The backups of earlier upgrades that kept the settings, next to the
// firmware file (NAME-servoID-YYYYMMDD-HHMMSS.dat, or with "-N"), newest
// first.
std::vector<std::string> BackupsNextTo(const std::string& firmwareFile);

// After an upgrade: looks for the servo again, kFindAgainAttempts times with
// kFindAgainPause between, until it answers or pause says stop.
BusServo FindServoAgain(CServoUsb& link, const Pause& pause);

// What the servo runs after a completed upgrade.
struct [[nodiscard]] FirmwareCheck {
    BusServo found;
    bool bootloaderOnly = false;  // not found, and only its bootloader answers: it did not take
    LinkResult read;              // of addresses 0..2, when found
    std::uint8_t version = 0;     // when read went
    bool Ok() const { return found.status.Ok() && read.Ok(); }
};
FirmwareCheck CheckFirmwareAfterUpgrade(CServoUsb& link, const Pause& pause);

// Writes the kept settings back: finds the servo again, then programs it as
// from a file of them with FileMeaning::Kept (pulse end points carried over
// to the new firmware's scheme, read back and compared).
struct [[nodiscard]] RestoreResult {
    bool found = false;  // false: no servo answered, nothing was written
    ProgramResult program;
    bool Ok() const { return found && program.stage == ProgramResult::Stage::Done; }
};
RestoreResult RestoreKeptSettings(CServoUsb& link, const ServoTable& settings, const Pause& pause);

}  // namespace quandor
