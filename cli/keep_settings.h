#pragma once

#include "firmware/settings_keeping.h"

namespace quandor::cli {

// firmware flash --keep-settings --backup: checked before anything is sent.
// The backup may be the only copy of the servo's settings, so it never
// replaces an existing file unless forced (the firmware file not even then:
// see FileArg). kExitOk, or a message and kExitUsage.
int CheckBackupTarget(const BackupTarget& target);

}  // namespace quandor::cli
