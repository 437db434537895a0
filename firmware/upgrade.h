#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "firmware/firmware_image.h"
#include "link/servo_usb.h"
#include "ops/op_status.h"

namespace quandor {

enum class UpgradeOutcome {
    Done,
    EmptyImage,     // nothing to send: the adapter was not touched
    NoBusMode,      // the adapter refused pulse off or bus mode
    NoServo,        // nothing answered the ping on the bootloader's ID
    NoBootloader,   // no valid answer to the start byte
    BlockFailed,    // no valid answer to a block
    AskedTooOften,  // the bootloader asked for one block again more often than allowed
    Cancelled,      // the progress callback asked to stop
};

// "upgrade error", "upgrade cancel", or "" on success.
const char* MessageFor(UpgradeOutcome outcome);

struct [[nodiscard]] UpgradeResult {
    UpgradeOutcome outcome = UpgradeOutcome::Done;
    int accepted = 0;                // blocks the bootloader took
    int resends = 0;                 // blocks sent again because the bootloader asked
    int failedBlock = 0;             // the block that got no answer, or was asked for too often
    LinkResult link;                 // why the exchange that ended it failed
    std::optional<Step> failedStep;  // for NoBusMode, the adapter command refused
};

struct UpgradeProgress {
    enum Stage {
        Sending,   // block is about to go out (again, when resend is set)
        Accepted,  // the bootloader took block
    };
    Stage stage;
    int block;
    int blockCount;
    bool resend;
};

// Returns false to stop the transfer. It is asked before every send of a
// block, resends included, so a stop is honoured before the next block.
using UpgradeCallback = std::function<bool(const UpgradeProgress&)>;

struct UpgradeLimits {
    // How many "again" answers one block may draw before the transfer gives
    // up with AskedTooOften; 0 sends a block again for as long as the
    // bootloader asks, as the window does, where CANCEL ends it.
    int maxAgainPerBlock = 0;
};

// The bootloader needs this long after the boot command before it listens.
constexpr std::chrono::milliseconds kBootStartPause{100};

// Writes the image to the servo's bootloader: adapter to bus mode, a ping on
// the bootloader's ID, the boot command, the pause, the start byte, then
// every block until the bootloader has taken it (it answers 21 to have a
// block sent again, as often as it likes unless limits bound it). Holds the
// link for the whole transfer. The adapter is left in bus mode: the caller restores the test
// signal afterwards, whatever the outcome.
UpgradeResult RunUpgrade(CServoUsb& link, const FirmwareImage& image,
                         const UpgradeCallback& progress = {}, const UpgradeLimits& limits = {});

}  // namespace quandor
