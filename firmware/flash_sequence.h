#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/explanation.h"
#include "firmware/firmware_image.h"
#include "firmware/settings_keeping.h"
#include "firmware/upgrade.h"
#include "link/servo_usb.h"
#include "ops/outcome_words.h"
#include "table/servo_table.h"

namespace quandor {

// An upgrade from start to end, as the command line and the Python module
// run it: keep the servo's settings, upgrade, confirm what it runs, write
// the settings back, and leave the adapter in pulse mode with the output
// off (the servo restarts on new firmware and should not be driven until
// someone asks). Then one truth about where the servo stands, whatever
// ended it: before block 1 its firmware is unchanged; after block 1 it
// answers only as its bootloader until an upgrade completes, and the words
// say where its settings are and the one way back.

// A bootloader that asks for the same block again this often will not take
// it: a script would otherwise wait for ever. The window's CANCEL ends such
// a transfer instead, so it sets no bound.
constexpr int kMaxAgainPerBlock = 16;

// Settings to write back after an upgrade, and the file they came from.
struct SettingsBackup {
    std::string path;     // UTF-8, as the user named it or as it was saved
    ServoTable settings;  // words in host order
};

// Reads a backup to write back after an upgrade, before anything is sent:
// the file rules, then its content judged as a parameter file that a servo
// wrote (its firmware a real version, its fields in range), whatever its
// name. Nothing and the reason when it cannot be one.
struct [[nodiscard]] BackupLoad {
    std::optional<SettingsBackup> backup;
    Explanation problem;
};
BackupLoad LoadSettingsBackup(const std::string& path);

struct FlashRequest {
    FirmwareImage image;
    std::string firmwareFile;  // UTF-8, as the user named it
    // Read and save the settings before the upgrade (where: backupTarget),
    // and write them back after it.
    bool keepSettings = false;
    BackupTarget backupTarget;
    // Settings of an earlier backup to write back after the upgrade.
    std::optional<SettingsBackup> restore;
    UpgradeLimits limits{kMaxAgainPerBlock};
};

struct FlashHooks {
    // Asked before every block is sent (false stops before it) and told of
    // every block taken.
    UpgradeCallback progress;
    // The waits for a servo that restarts on its new firmware; false stops
    // them (the servo is then taken as not found).
    Pause pause;
    // The settings are saved, before the transfer begins.
    std::function<void(const std::string& path)> backupSaved;
};

struct [[nodiscard]] FlashReport {
    enum class Stage {
        Done,
        Backup,     // keeping the settings failed: nothing was upgraded
        Upgrade,    // the transfer did not complete: see upgrade
        Confirm,    // the transfer completed, but the servo does not answer running it
        Restore,    // the new firmware runs, but the settings did not go back
        SignalOff,  // all went, but the adapter refused the return to pulse mode
    };
    Stage stage = Stage::Done;
    SettingsRead kept;       // with keepSettings
    FileResult backupSave;   // with keepSettings
    std::string backupPath;  // where the settings are (kept or restored from); "" for none
    UpgradeResult upgrade;
    FirmwareCheck check;  // after a completed transfer
    std::optional<RestoreResult> restored;
    OpStatus signalOff;

    bool Ok() const { return stage == Stage::Done; }
    // Whether the bootloader took block 1 (or may have): the old firmware
    // is gone from then on.
    bool FirmwareTouched() const;
    // Whether the servo was left answering only as its bootloader.
    bool LeftInBootloader() const;
    // Whether the adapter went away in the middle of it.
    bool Unplugged() const;
};

FlashReport RunFlashSequence(CServoUsb& link, const FlashRequest& request, const FlashHooks& hooks);

// The report in the words every front end shows: the lines of what went,
// in order ("upgrade done: 96 blocks taken, 0 sent again", "servo 1 runs
// firmware 0x15 (V1.5)", "settings restored"), and, when something did not,
// its explanation. After block 1 that explanation says the servo answers
// only as its bootloader (unless its new firmware runs), where the backup
// is and, in next, one way back that works as printed.
struct FlashWords {
    std::vector<std::string> done;
    Explanation failure;  // Ok() when the upgrade went all the way
};
FlashWords ExplainFlash(const FlashReport& report, const FlashRequest& request,
                        const NextSteps& next);

}  // namespace quandor
