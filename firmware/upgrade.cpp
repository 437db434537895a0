#include "firmware/upgrade.h"

#include <thread>

#include "firmware/upgrade_block.h"
#include "ops/identify.h"

namespace quandor {

const char* MessageFor(UpgradeOutcome outcome) {
    switch (outcome) {
        case UpgradeOutcome::Done:
            return "";
        case UpgradeOutcome::EmptyImage:
            return "No firmware loaded";
        case UpgradeOutcome::NoBusMode:
        case UpgradeOutcome::NoServo:
        case UpgradeOutcome::NoBootloader:
        case UpgradeOutcome::BlockFailed:
        case UpgradeOutcome::AskedTooOften:
            return "upgrade error";
        case UpgradeOutcome::Cancelled:
            return "upgrade cancel";
    }
    return "";
}

UpgradeResult RunUpgrade(CServoUsb& link, const FirmwareImage& image,
                         const UpgradeCallback& progress, const UpgradeLimits& limits) {
    UpgradeResult result;
    if (image.blockCount == 0) {
        result.outcome = UpgradeOutcome::EmptyImage;
        return result;
    }
    auto ask = [&](UpgradeProgress::Stage stage, int block, bool resend) {
        return !progress || progress({stage, block, image.blockCount, resend});
    };

    if (OpStatus bus = EnterBusMode(link); !bus.Ok()) {
        result.outcome = UpgradeOutcome::NoBusMode;
        result.link = bus.link;
        result.failedStep = bus.failed;
        return result;
    }
    if (const LinkResult ping = link.Ping(kBootloaderId); !ping.Ok()) {
        result.outcome = UpgradeOutcome::NoServo;
        result.link = ping;
        return result;
    }
    // A boot command that did not go out shows as the start byte's failure,
    // with the adapter's own reason, so the transfer goes on to send it.
    static_cast<void>(link.Boot());
    std::this_thread::sleep_for(kBootStartPause);
    // Any valid answer to the start byte will do; only silence stops here.
    if (const BootReply start = link.BootData(std::span(&kBootStartByte, 1)); !start.result.Ok()) {
        result.outcome = UpgradeOutcome::NoBootloader;
        result.link = start.result;
        return result;
    }

    UpgradeBlock block;
    bool resend = false;
    int again = 0;  // "again" answers to block n so far
    for (int n = 1; n <= image.blockCount;) {
        if (!ask(UpgradeProgress::Sending, n, resend)) {
            result.outcome = UpgradeOutcome::Cancelled;
            return result;
        }
        BuildUpgradeBlock(image, n, block);  // n is within the image: it always builds
        const BootReply reply = link.BootData(block);
        if (!reply.result.Ok()) {
            result.outcome = UpgradeOutcome::BlockFailed;
            result.failedBlock = n;
            result.link = reply.result;
            return result;
        }
        resend = reply.answer == kBootAgain;
        if (resend) {
            ++result.resends;
            if (++again == limits.maxAgainPerBlock) {
                result.outcome = UpgradeOutcome::AskedTooOften;
                result.failedBlock = n;
                return result;
            }
            continue;
        }
        again = 0;
        ++result.accepted;
        ask(UpgradeProgress::Accepted, n, false);
        ++n;
    }
    return result;
}

}  // namespace quandor
