/*
 * Runs a firmware upgrade from end to end and puts its result into words. RunFlashSequence saves
 * the servo's settings if asked, sends the image, checks what the servo runs, writes the settings
 * back and turns the signal output off, recording each result and the stage that failed in a
 * FlashReport. ExplainFlash then reads that report, together with the same request, and picks the
 * explanation for the stage. A backup from an earlier run is loaded and judged by
 * LoadSettingsBackup beforehand, so that a bad one is refused before the servo is involved.
 */
#include "firmware/flash_sequence.h"

#include <cstdio>
#include <filesystem>

#include "common/counted.h"
#include "common/file_rules.h"
#include "common/utf8_path.h"
#include "ops/fail_messages.h"
#include "ops/restore_output.h"
#include "table/parameter_file.h"

namespace quandor {

namespace {

std::string Taken(int blocks) {
    return Counted(blocks, "block") + (blocks == 1 ? " was taken" : " were taken");
}

// Both errors count as an adapter that is no longer there: the wording changes, and
// RunFlashSequence sends it nothing more.
bool AdapterGone(const LinkResult& link) {
    return link.error == LinkError::Unplugged || link.error == LinkError::NotConnected;
}

// Where the transfer stopped and why, for its explanation's step and detail.
void WhereTheTransferStopped(const UpgradeResult& r, Explanation& e) {
    const std::string why = AdapterGone(r.link) ? "the adapter was unplugged" : Describe(r.link);
    switch (r.outcome) {
        case UpgradeOutcome::NoBusMode:
            // failedStep is optional, so a general name stands in when no single step was
            // recorded.
            e.step = r.failedStep ? Describe(*r.failedStep) : "bus mode";
            e.detail = why;
            return;
        case UpgradeOutcome::NoServo:
            e.step = "ping on the bootloader's ID 1";
            e.detail = why;
            return;
        case UpgradeOutcome::NoBootloader:
            e.step = "the bootloader's start byte";
            e.detail = why;
            return;
        case UpgradeOutcome::BlockFailed:
            e.step = "block " + std::to_string(r.failedBlock);
            // Says how far it got as well as why it stopped: a failure at block 5 with four
            // accepted ends in "4 blocks were taken" or the like.
            e.detail = why + "; " + Taken(r.accepted);
            return;
        case UpgradeOutcome::AskedTooOften:
            e.step = "block " + std::to_string(r.failedBlock);
            e.detail = "asked for again " + std::to_string(kMaxAgainPerBlock) + " times; " +
                       Taken(r.accepted);
            return;
        case UpgradeOutcome::Cancelled:
            // A cancelled run has no failing step, so step stays empty and only the progress is
            // told.
            e.detail = Taken(r.accepted);
            return;
        case UpgradeOutcome::EmptyImage:
        case UpgradeOutcome::Done:
            return;
    }
}

// What to do when the servo answers only as its bootloader, or runs its new
// firmware without its own settings: the same upgrade again, writing the
// settings back after it when there are some to write.
std::string WayBack(const FlashReport& report, const FlashRequest& request, const NextSteps& next,
                    const char* opening) {
    std::string text = opening;
    // The path is empty when the run neither kept settings nor was given a backup to restore.
    if (!report.backupPath.empty())
        text += " The servo's own settings are kept in " + report.backupPath + ".";
    // The way back on a line of its own, last, to be copied as it stands.
    text += report.Unplugged() ? "\nPlug the adapter in again, then finish the job: "
                               : "\nTo finish the job: ";
    if (next.flash) text += next.flash(request.firmwareFile, report.backupPath);
    return text;
}

// Looks at the steps in the order they ran (finding the servo, reading its settings, saving them)
// and explains the first that failed. No block has been sent at this stage, so each way out says
// that nothing was upgraded.
Explanation ExplainBackup(const FlashReport& r, const FlashRequest& request,
                          const NextSteps& next) {
    if (!r.kept.found.status.Ok()) {
        BusServo found = r.kept.found;
        // The report is const and keeps this flag beside the servo, not in it, so a copy carries
        // the flag to ExplainNoServo.
        found.bootloaderOnly = r.kept.bootloaderOnly;
        Explanation e = ExplainNoServo(found, next);
        if (!r.kept.bootloaderOnly) {
            e.next = "Nothing was upgraded.";
            return e;
        }
        // Its settings cannot be read: the way on is an upgrade that keeps
        // none, and a backup of an earlier run written back.
        e.next = "Its settings cannot be read, so they cannot be kept. Nothing was upgraded.";
        const std::vector<std::string> backups = BackupsNextTo(request.firmwareFile);
        if (backups.empty()) {
            e.next += " No backup of an earlier upgrade lies next to " + request.firmwareFile +
                      "; upgrade without keeping the settings: " +
                      (next.flash ? next.flash(request.firmwareFile, "") : "");
            return e;
        }
        e.next += " Backups next to " + request.firmwareFile + ", newest first:";
        for (const std::string& backup : backups) e.next += "\n  " + backup;
        // The list runs newest first, so front() offers the most recent backup in the command; the
        // others are listed above it for the user to choose from.
        e.next += "\nUpgrade and write the servo's own back: " +
                  (next.flash ? next.flash(request.firmwareFile, backups.front()) : "");
        return e;
    }
    if (!r.kept.read.status.Ok()) {
        Explanation e = ExplainExchange(kReadFail, r.kept.read.status);
        e.next = "Nothing was upgraded.";
        return e;
    }
    // Reached when the servo was found and read, which leaves the saving of the backup to explain.
    Explanation e = ExplainFileProblem(r.backupSave, r.backupPath);
    e.next = "Nothing was upgraded.";
    return e;
}

// Tells three cases apart once all blocks were taken: a servo that answers but whose version could
// not be read, one that answers only as its bootloader, and none at all. The last two get the
// command to upgrade again; the first does not, since a servo that answers is not known to need
// it.
Explanation ExplainConfirm(const FlashReport& r, const FlashRequest& request,
                           const NextSteps& next) {
    if (r.check.found.status.Ok()) {
        Explanation e{"servo " + std::to_string(r.check.found.id) +
                          " answers after the upgrade, but its firmware version could not be read",
                      "read of addresses 0..2", Describe(r.check.read)};
        // Settings are written back only after a check that succeeded, so here the backup file
        // still holds them and the user is told where.
        if (!r.backupPath.empty())
            e.next = "Its settings were not written back; they are kept in " + r.backupPath + ".";
        return e;
    }
    if (r.check.bootloaderOnly)
        return {
            "The upgrade did not take: after its last block the servo still answers only as "
            "its bootloader.",
            "", "", WayBack(r, request, next, "Its firmware does not start.")};
    Explanation e{std::string(kNoFindServo) + " after the upgrade", "", ""};
    // failed is optional and is read only when set; otherwise step stays empty.
    if (r.check.found.status.failed) e.step = Describe(*r.check.found.status.failed);
    e.detail = Describe(r.check.found.status.link);
    e.next = WayBack(r, request, next, "No servo answered after the upgrade.");
    return e;
}

// Needs r.restored to be set, which holds for Stage::Restore: RunFlashSequence assigns it just
// before it sets that stage.
Explanation ExplainRestore(const FlashReport& r, const FlashRequest& request,
                           const NextSteps& next) {
    const RestoreResult& restored = *r.restored;
    const char* opening = "The servo runs its new firmware with the firmware's default settings.";
    if (!restored.found)
        return {std::string(kNoFindServo) + " after the upgrade", "", "no servo answered",
                WayBack(r, request, next, opening)};
    const ProgramResult& p = restored.program;
    const ParameterBytes bytes =
        EncodeSettings(request.restore ? request.restore->settings : r.kept.read.asRead);
    Explanation e = ExplainProgram(p, r.backupPath, bytes, next);
    // A family mismatch can show in two places, as a problem with the file or at the Carry stage.
    // Both lead to the same advice, so they are joined here.
    const bool otherFamily =
        (p.stage == ProgramResult::Stage::File && p.file.problem == FileProblem::WrongFamily) ||
        p.stage == ProgramResult::Stage::Carry;
    if (otherFamily) {
        // Upgrading again would meet the same firmware: the settings fit
        // only a servo of their own family.
        e.next = std::string(opening) + " Its own settings are kept in " + r.backupPath +
                 ", which this firmware cannot take.";
        return e;
    }
    // Replaces whatever advice ExplainProgram gave: after an upgrade the way on is to repeat the
    // whole job with the backup, not the write alone.
    e.next = WayBack(r, request, next, opening);
    return e;
}

}  // namespace

// Passes the file through three gates: its name, the reading of it, and whether its values are
// plausible. A refusal at one of them returns no backup and an explanation; success returns the
// backup and an empty explanation.
BackupLoad LoadSettingsBackup(const std::string& path) {
    if (const auto problem = ProblemWithFileName(path))
        return {std::nullopt,
                {"The backup " + path + " " + *problem, "", "", "Nothing was upgraded."}};
    const ReadFileResult read = ReadParameterFile(PathFromUtf8(path));
    if (!read.Ok()) {
        Explanation e = ExplainFileProblem(read, path);
        e.next = "Nothing was upgraded.";
        return {std::nullopt, e};
    }
    // Judged by what it holds: the firmware file itself, a state file or any
    // 50 bytes would otherwise become the servo's settings.
    const std::vector<std::string> reasons = ImplausibleFields(read.bytes);
    if (!reasons.empty()) {
        Explanation e = ExplainImplausible(path, reasons);
        e.next = "It is no backup of a servo's settings. Nothing was upgraded.";
        return {std::nullopt, e};
    }
    // The table begins as StartingTable() and the bytes of the file are decoded over it; the path
    // is kept so that later messages can name the file.
    SettingsBackup backup{path, StartingTable()};
    DecodeSettings(read.bytes, backup.settings, kSettingsBlock);
    return {backup, {}};
}

// With nothing accepted, a BlockFailed at block 1 still counts as touched, while NoBootloader or
// AskedTooOften at block 1 does not: there the bootloader never took a block.
bool FlashReport::FirmwareTouched() const {
    if (upgrade.accepted > 0) return true;
    // Block 1 went out and no answer came: the bootloader may have taken it.
    return upgrade.outcome == UpgradeOutcome::BlockFailed && upgrade.failedBlock == 1;
}

// A transfer that began but did not finish counts as left in the bootloader without asking the
// servo. After a finished one, the check made afterwards decides.
bool FlashReport::LeftInBootloader() const {
    if (!FirmwareTouched()) return false;
    if (upgrade.outcome != UpgradeOutcome::Done) return true;
    return check.bootloaderOnly;
}

// The adapter can vanish during the transfer, the check or the return to pulse mode, so the link
// result of each is looked at.
bool FlashReport::Unplugged() const {
    return AdapterGone(upgrade.link) || AdapterGone(check.found.status.link) ||
           AdapterGone(signalOff.link);
}

// Sets stage only where something fails. A failed backup returns at once, before the upgrade, so
// that no firmware is replaced while the settings exist only in the servo. Later failures do not
// return early: they fall through to the step that turns the output off.
FlashReport RunFlashSequence(CServoUsb& link, const FlashRequest& request,
                             const FlashHooks& hooks) {
    FlashReport r;
    const Pause pause = hooks.pause ? hooks.pause : Pause([](auto) { return true; });
    // What to write back after the upgrade. It stays empty when the request neither keeps settings
    // nor brings a backup, and then the restore is skipped.
    std::optional<ServoTable> settings;
    if (request.keepSettings) {
        r.kept = ReadSettingsToKeep(link);
        if (!r.kept.Ok()) {
            r.stage = FlashReport::Stage::Backup;
            return r;
        }
        std::filesystem::path path;
        r.backupSave =
            SaveSettingsBackup(request.backupTarget, r.kept.found.id, r.kept.read.asRead, path);
        // Set before the result is checked, because the explanation of a failed save names this
        // path.
        r.backupPath = Utf8FromPath(path);
        if (!r.backupSave.Ok()) {
            r.stage = FlashReport::Stage::Backup;
            return r;
        }
        // Told before the first block goes out, so the caller knows where the settings are even if
        // the upgrade then breaks off.
        if (hooks.backupSaved) hooks.backupSaved(r.backupPath);
        settings = r.kept.read.asRead;
    } else if (request.restore) {
        r.backupPath = request.restore->path;
        settings = request.restore->settings;
    }

    r.upgrade = RunUpgrade(link, request.image, hooks.progress, request.limits);
    if (r.upgrade.outcome != UpgradeOutcome::Done) {
        r.stage = FlashReport::Stage::Upgrade;
    } else {
        // A servo that took every block is asked what it runs now: an
        // upgrade that did not take is no success.
        r.check = CheckFirmwareAfterUpgrade(link, pause);
        // Settings go only to a servo whose new firmware was confirmed; one that is still in its
        // bootloader or does not answer is not written to.
        if (!r.check.Ok()) {
            r.stage = FlashReport::Stage::Confirm;
        } else if (settings) {
            r.restored = RestoreKeptSettings(link, *settings, pause);
            if (!r.restored->Ok()) r.stage = FlashReport::Stage::Restore;
        }
    }

    // Back to pulse mode with the output off, whatever came before: the
    // servo restarts on new firmware and should not be driven until someone
    // asks for it. An adapter that is gone has nothing to take.
    if (!AdapterGone(r.upgrade.link)) {
        SignalState off;
        off.outputOn = false;
        r.signalOff = ResumeSignal(link, off);
        // An earlier failure keeps its stage: if the upgrade broke off and this step fails too,
        // the stage stays Upgrade, and signalOff still records the second failure.
        if (!r.signalOff.Ok() && r.stage == FlashReport::Stage::Done)
            r.stage = FlashReport::Stage::SignalOff;
    }
    return r;
}

// Fills done with what succeeded and failure with what stopped the run. Both can be filled: when
// the restore fails, done still lists the finished upgrade and the version now running.
FlashWords ExplainFlash(const FlashReport& r, const FlashRequest& request, const NextSteps& next) {
    FlashWords words;
    if (r.stage == FlashReport::Stage::Backup) {
        words.failure = ExplainBackup(r, request, next);
        return words;
    }
    if (r.upgrade.outcome == UpgradeOutcome::Done) {
        words.done.push_back("upgrade done: " + Counted(r.upgrade.accepted, "block") + " taken, " +
                             std::to_string(r.upgrade.resends) + " sent again");
        // The high four bits of the version are the major number and the low four the minor: 0x35
        // gives 0x35 >> 4 = 3 and 0x35 & 0x0F = 5, shown as V3.5.
        if (r.check.Ok())
            words.done.push_back("servo " + std::to_string(r.check.found.id) + " runs firmware " +
                                 HexByte(r.check.version) + " (V" +
                                 std::to_string(r.check.version >> 4) + "." +
                                 std::to_string(r.check.version & 0x0F) + ")");
        if (r.restored && r.restored->Ok()) words.done.push_back("settings restored");
    }
    switch (r.stage) {
        case FlashReport::Stage::Done:
        // Has returned above already; it is listed so that the switch covers the stage.
        case FlashReport::Stage::Backup:
            break;
        case FlashReport::Stage::Upgrade: {
            Explanation e{MessageFor(r.upgrade.outcome)};
            WhereTheTransferStopped(r.upgrade, e);
            // The outcome is not Done at this stage, so this is true exactly when
            // FirmwareTouched() is: from the first block on, the old firmware can no longer be
            // counted on.
            if (r.LeftInBootloader()) {
                e.next = WayBack(r, request, next,
                                 "The servo now answers only as its bootloader until an upgrade "
                                 "completes.");
            } else {
                e.next = "The servo's firmware is unchanged.";
                // Only a backup made in this run is a copy of what the servo holds now. With a
                // restore request, backupPath names a file from before, and this sentence would be
                // untrue.
                if (!r.backupPath.empty() && request.keepSettings)
                    e.next += " Its settings are as they were; a copy is in " + r.backupPath + ".";
                // WayBack words an unplugged adapter itself, so it is added only in this branch.
                if (r.Unplugged()) e.next += " The adapter was unplugged.";
            }
            words.failure = e;
            break;
        }
        case FlashReport::Stage::Confirm:
            words.failure = ExplainConfirm(r, request, next);
            break;
        case FlashReport::Stage::Restore:
            words.failure = ExplainRestore(r, request, next);
            break;
        case FlashReport::Stage::SignalOff:
            // Everything before this step succeeded, so done already tells of the upgrade, and the
            // failure concerns the adapter's output alone.
            words.failure =
                ExplainExchange("The adapter refused the return to pulse mode", r.signalOff);
            break;
    }
    return words;
}

}  // namespace quandor
