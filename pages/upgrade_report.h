#pragma once

#include "firmware/upgrade.h"

namespace quandor {

// How a firmware upgrade of the test page ended, for whoever tells the user
// more than the page's own message does (the main window's status line, a
// program ended in the middle of one).
struct UpgradeReport {
    UpgradeOutcome outcome = UpgradeOutcome::Done;
    // Anything of the transfer was sent: false when it was cancelled while
    // its job still waited its turn.
    bool began = false;
    int written = 0;      // blocks the bootloader took
    int blockCount = 0;   // blocks of the image
    int failedBlock = 0;  // the block that got no answer
    // After a completed transfer: the firmware the servo answers with, or
    // -1 when it was not found running.
    int runningVersion = -1;
    // After a completed transfer: the servo still answers only as its
    // bootloader (the firmware sent does not start).
    bool stillInBootloader = false;
};

}  // namespace quandor
