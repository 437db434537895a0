#pragma once

#include <optional>
#include <string>
#include <vector>

#include "firmware/settings_keeping.h"
#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor::cli {

// firmware flash --keep-settings: the servo's settings saved before the
// upgrade and written back after it.
struct SettingsBackup {
    std::string path;
    ServoTable settings;  // as read, words in host order
};

// Checks a backup path before anything is sent: the backup may be the only
// copy of the servo's settings, so it never replaces an existing file
// unless forced (the firmware file not even then: see FileArg). kExitOk, or
// a message and kExitUsage.
int CheckBackupTarget(const BackupTarget& target);

// Finds the servo, reads addresses 0..49 and saves them as a parameter file:
// at the path given, or next to the firmware file under a name with the
// servo's ID and the time (with "-2", "-3", ... when that is taken, so that
// an earlier backup is never replaced). Prints where. Nothing, after a
// message, when the servo could not be read (exit 2) or the file not saved
// (exit 3): code says which.
std::optional<SettingsBackup> BackUpSettings(CServoUsb& link, const BackupTarget& target,
                                             int& code);

// After the upgrade: finds the servo again (it restarts on its new
// firmware), writes addresses 6..49 of the backup and reads them back. A new
// firmware of the same family may hold the pulse end points in the other
// scheme: they are carried over so that the servo moves as before, and the
// read-back is compared by what the fields mean. "settings restored" and
// kExitOk, or a message that names the backup (and the field that could not
// be carried over) and kExitDevice.
int RestoreSettings(CServoUsb& link, const SettingsBackup& backup);

// The backups of earlier --keep-settings runs next to the firmware file
// (NAME-servoID-YYYYMMDD-HHMMSS.dat, or with "-N"), newest first.
std::vector<std::string> BackupsNextTo(const std::string& firmwareFile);

// A backup for --restore, read before anything is sent; nothing, after a
// message, when it cannot be used (exit 3).
std::optional<SettingsBackup> LoadBackup(const std::string& path);

// After a completed upgrade: finds the servo again (it restarts on its new
// firmware) and says which firmware it runs ("servo 1 runs firmware 0x15
// (V1.5)"). A servo that answers only as its bootloader, or not at all, is
// a failure: a message and kExitDevice.
int ConfirmFirmware(CServoUsb& link);

// A word for a command line the user can paste: as it is, or in single
// quotes when it holds anything a shell would take apart.
std::string ShellWord(const std::string& word);

}  // namespace quandor::cli
