#pragma once

#include <QString>

#include "pages/upgrade_report.h"

namespace quandor {

// What the main window says around a firmware upgrade, beyond the page's own
// "upgrade error" and "upgrade cancel": where it stopped, what that left the
// servo with, and what to do next.

// Asked before the program is closed in the middle of an upgrade.
QString QuitDuringUpgradeQuestion(int written, int blockCount);

// For the status line once an upgrade has ended: where it stopped and what
// that left, or which firmware the servo runs now. fromBootloader: the servo
// answered only as its bootloader before (its settings were lost with its
// firmware).
QString UpgradeStatusNews(const UpgradeReport& report, bool fromBootloader);

// The one line for standard error when a termination signal cancelled an
// upgrade; "" when it had completed after all.
QString UpgradeEndedBySignalLine(const UpgradeReport& report);

}  // namespace quandor
