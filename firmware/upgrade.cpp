#include "firmware/upgrade.h"

#include <thread>

#include "firmware/upgrade_block.h"

namespace quandor {

namespace {
constexpr std::uint8_t kBootloaderId = 1;
constexpr std::uint8_t kStartByte = 1;
}  // namespace

const char* MessageFor(UpgradeOutcome outcome) {
    switch (outcome) {
        case UpgradeOutcome::Done:
            return "";
        case UpgradeOutcome::EmptyImage:
            return "No firmware loaded";
        case UpgradeOutcome::NoServo:
        case UpgradeOutcome::NoBootloader:
        case UpgradeOutcome::BlockFailed:
            return "upgrade error";
        case UpgradeOutcome::Cancelled:
            return "upgrade cancel";
    }
    return "";
}

UpgradeResult RunUpgrade(CServoUsb& link, const FirmwareImage& image,
                         const UpgradeCallback& progress) {
    UpgradeResult result;
    if (image.blockCount == 0) {
        result.outcome = UpgradeOutcome::EmptyImage;
        return result;
    }
    auto ask = [&](UpgradeProgress::Stage stage, int block, bool resend) {
        return !progress || progress({stage, block, image.blockCount, resend});
    };

    auto hold = link.Hold();
    link.SendAdapterCommand(INST_PULSE_OFF);
    link.SendAdapterCommand(INST_BUS_MODE);
    if (!link.PingServo(kBootloaderId)) {
        result.outcome = UpgradeOutcome::NoServo;
        return result;
    }
    link.EnterBoot();
    std::this_thread::sleep_for(kBootStartPause);
    // Any valid answer to the start byte will do; only silence stops here.
    if (link.SendBootData(1, &kStartByte) < 0) {
        result.outcome = UpgradeOutcome::NoBootloader;
        return result;
    }

    UpgradeBlock block;
    bool resend = false;
    for (int n = 1; n <= image.blockCount;) {
        if (!ask(UpgradeProgress::Sending, n, resend)) {
            result.outcome = UpgradeOutcome::Cancelled;
            return result;
        }
        BuildUpgradeBlock(image, n, block);
        const int answer = link.SendBootData(static_cast<std::uint8_t>(block.size()), block.data());
        if (answer < 0) {
            result.outcome = UpgradeOutcome::BlockFailed;
            result.failedBlock = n;
            return result;
        }
        resend = answer == kBootAgain;
        if (resend) {
            ++result.resends;
            continue;
        }
        ++result.accepted;
        ask(UpgradeProgress::Accepted, n, false);
        ++n;
    }
    return result;
}

}  // namespace quandor
