/*
 * Words an UpgradeReport for the status line and for standard error. One helper says where the
 * transfer stopped, another decides from the report whether the old firmware survived, and both
 * public texts about a stopped upgrade join these two answers, so they agree. A completed upgrade
 * is worded only for the status line, from what was found running afterwards. An empty string
 * means there is nothing to tell.
 */
#include "app/upgrade_words.h"

#include "ui/message.h"
#include "ui/window_steps.h"

namespace quandor {

namespace {

// Where the transfer stopped; "" when it completed.
QString WhereItStopped(const UpgradeReport& r) {
    switch (r.outcome) {
        case UpgradeOutcome::Done:
        // Shares the empty answer with Done, so neither caller has anything to say about an empty
        // image.
        case UpgradeOutcome::EmptyImage:
            return {};
        case UpgradeOutcome::Cancelled:
            // Without a begun transfer the block counts would say nothing. Otherwise written 12 of
            // blockCount 80 gives "after 12 of 80 blocks".
            if (!r.began) return QStringLiteral("upgrade cancelled before it began");
            return QStringLiteral("upgrade cancelled after %1 of %2 blocks")
                .arg(r.written)
                .arg(r.blockCount);
        case UpgradeOutcome::NoBusMode:
            return QStringLiteral("upgrade failed: the adapter did not switch to the servo bus");
        case UpgradeOutcome::NoServo:
            return QStringLiteral("upgrade failed: no servo answered on ID 1");
        case UpgradeOutcome::NoBootloader:
            return QStringLiteral("upgrade failed: the bootloader did not answer");
        case UpgradeOutcome::BlockFailed:
        case UpgradeOutcome::AskedTooOften:
            return QStringLiteral("upgrade failed at block %1 of %2")
                .arg(r.failedBlock)
                .arg(r.blockCount);
    }
    return {};
}

// The old firmware still runs unless the bootloader was started: it was not
// when the adapter or the ping failed, or when nothing was sent at all.
bool FirmwareUntouched(const UpgradeReport& r) {
    // A cancel after the upgrade began counts as touched even with 0 blocks written, and so does
    // NoBootloader.
    return !r.began || r.outcome == UpgradeOutcome::NoBusMode ||
           r.outcome == UpgradeOutcome::NoServo;
}

}  // namespace

QString QuitDuringUpgradeQuestion(int written, int blockCount) {
    return QStringLiteral(
               "A firmware upgrade is running (%1 of %2 blocks written). Quit now?\n\n"
               "The servo will be left without working firmware until it is upgraded again.")
        .arg(written)
        .arg(blockCount);
}

QString UpgradeStatusNews(const UpgradeReport& r, bool fromBootloader) {
    if (r.outcome == UpgradeOutcome::Done) {
        // Tested before the version, so a servo still in its bootloader is not reported as running
        // firmware, whatever runningVersion holds.
        if (r.stillInBootloader)
            return QStringLiteral(
                "upgrade done, but the firmware does not start: the servo answers only as its "
                "bootloader; upgrade again (7.Upgrade)");
        // A negative version means no answer; it must be ruled out before the shift and mask
        // below.
        if (r.runningVersion < 0)
            return QStringLiteral("upgrade done, but no servo answered after it");
        // The high four bits are the major number and the low four the minor, both shown in
        // decimal: 0x1A becomes "0x1a (V1.10)", and 5 becomes "0x05 (V0.5)".
        QString news = QStringLiteral("upgrade done: the servo runs firmware 0x%1 (V%2.%3)")
                           .arg(r.runningVersion, 2, 16, QLatin1Char('0'))
                           .arg(r.runningVersion >> 4)
                           .arg(r.runningVersion & 0x0F);
        // A servo that came from its bootloader had no settings to keep: it
        // starts with its firmware's.
        if (fromBootloader)
            news += QStringLiteral(
                        "; its settings are the firmware's defaults: to write saved ones back, ") +
                    QString::fromStdString(ui::WindowSteps().writeSettings(""));
        return news;
    }
    const QString where = WhereItStopped(r);
    if (where.isEmpty()) return {};
    if (FirmwareUntouched(r)) {
        // A cancel was asked for, so it gets no advice to try again; a failure does.
        return r.outcome == UpgradeOutcome::Cancelled
                   ? where + QStringLiteral(": the servo's firmware is unchanged")
                   : where + QStringLiteral(
                                 ": the servo's firmware is unchanged; try again "
                                 "(7.Upgrade)");
    }
    // Left for upgrades that got past the ping: cancelled midway, no answer from the bootloader,
    // or stopped at a block.
    return where + QStringLiteral(
                       ": the servo runs only its bootloader until an upgrade "
                       "completes; upgrade again (7.Upgrade)");
}

QString UpgradeEndedBySignalLine(const UpgradeReport& r) {
    const QString where = WhereItStopped(r);
    if (where.isEmpty()) return {};
    const QString left = FirmwareUntouched(r)
                             ? QStringLiteral("the servo's firmware is unchanged")
                             : QStringLiteral(
                                   "the servo is left in its bootloader; upgrade it "
                                   "again");
    // Carries no line end of its own.
    return ui::DefaultCaption() + QStringLiteral(": ") + where + QStringLiteral(": ") + left;
}

}  // namespace quandor
