#pragma once

#include <optional>
#include <string>

#include "link/servo_usb.h"
#include "table/servo_table.h"

namespace quandor::cli {

// firmware flash --keep-settings: the servo's settings saved before the
// upgrade and written back after it.
struct SettingsBackup {
    std::string path;
    ServoTable settings;  // as read, words in host order
};

// Finds the servo, reads addresses 0..49 and saves them as a parameter file:
// at backupPath, or next to the firmware file under a name with the servo's
// ID and the time. Prints where. Nothing, after a message, when the servo
// could not be read (exit 2) or the file not saved (exit 3): code says which.
std::optional<SettingsBackup> BackUpSettings(CServoUsb& link, const std::string& firmwareFile,
                                             const std::string& backupPath, int& code);

// After the upgrade: finds the servo again (it restarts on its new
// firmware), writes addresses 6..49 of the backup and reads them back, as
// `settings write` does with the backup file. "settings restored" and
// kExitOk, or a message that names the backup and kExitDevice.
int RestoreSettings(CServoUsb& link, const SettingsBackup& backup);

}  // namespace quandor::cli
