#pragma once

#include <QString>

#include "pages/upgrade_report.h"

namespace quandor {

// What the main window says around a firmware upgrade, beyond the page's own
// "upgrade error" and "upgrade cancel": where it stopped, what that left the
// servo with, and what to do next.

// Asked before the program is closed in the middle of an upgrade.
QString QuitDuringUpgradeQuestion(int written, int blockCount);

// For the status line once an upgrade has ended; "" when it completed.
QString UpgradeStatusNews(const UpgradeReport& report);

// The one line for standard error when a termination signal cancelled an
// upgrade; "" when it had completed after all.
QString UpgradeEndedBySignalLine(const UpgradeReport& report);

}  // namespace quandor
