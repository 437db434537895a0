/*
 * Runs whole firmware upgrades against a simulated adapter and servo and checks both what happened
 * and what the user is told about it. RunFlashSequence does the work and returns a report;
 * ExplainFlash turns that report and the request into words, using the NextSteps callbacks to
 * spell out the way back. The tests replace those callbacks with marked strings, so they can tell
 * which way was offered and with which files. The last two tests follow a way back to its end and
 * check which backup files are accepted.
 */
#include "firmware/flash_sequence.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/utf8_path.h"
#include "support/scratch_folder.h"
#include "support/sim_link.h"
#include "support/three_block_image.h"

namespace quandor {
namespace {

using testing::Options;
using testing::SimLink;

// The way back named so that a test can see which one was offered.
NextSteps Marked() {
    // The markers hold the arguments between fixed signs, so a test can compare the firmware and
    // backup paths exactly.
    NextSteps next;
    next.flash = [](const std::string& firmware, const std::string& backup) {
        return "FLASH[" + firmware + "|" + backup + "]";
    };
    next.writeSettings = [](const std::string& file) { return "WRITE[" + file + "]"; };
    return next;
}

// An empty part is found in any text, so a row with "" as its message or reason asks for no
// wording.
bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every way an upgrade can end, with and without its settings kept, and the
// one truth said about it: before block 1 the firmware is unchanged and
// nothing is to be finished; after block 1 the servo answers only as its
// bootloader (unless its new firmware runs) and the way back names the
// firmware and, when there is one, the backup.
TEST(FlashSequence, SaysWhereTheServoStandsHoweverItEnded) {
    // What the servo is left with at the end; it picks the group of checks in the switch below.
    enum class Left { Done, Unchanged, Bootloader, DefaultsRun };
    const struct Case {
        const char* name;
        sim::SimOptions options;
        bool keep;
        // The callback refuses the send of this block, so 1 stops before anything is written and 3
        // stops with two blocks taken.
        int cancelBeforeBlock;  // 0: never
        FlashReport::Stage stage;
        Left left;
        const char* message;  // part of the failure's line
    } cases[] = {
        {"Completes", {}, false, 0, FlashReport::Stage::Done, Left::Done, ""},
        {"CompletesKeeping", {}, true, 0, FlashReport::Stage::Done, Left::Done, ""},
        {"CancelledBeforeBlockOne",
         {},
         false,
         1,
         FlashReport::Stage::Upgrade,
         Left::Unchanged,
         "upgrade cancel"},
        {"CancelledBeforeBlockOneKeeping",
         {},
         true,
         1,
         FlashReport::Stage::Upgrade,
         Left::Unchanged,
         "upgrade cancel"},
        {"CancelledAfterBlockOne",
         {},
         false,
         3,
         FlashReport::Stage::Upgrade,
         Left::Bootloader,
         "upgrade cancel"},
        {"CancelledAfterBlockOneKeeping",
         {},
         true,
         3,
         FlashReport::Stage::Upgrade,
         Left::Bootloader,
         "upgrade cancel"},
        {"StuckBlock", Options([](auto& o) { o.stuckBlock = 2; }), true, 0,
         FlashReport::Stage::Upgrade, Left::Bootloader, "asked for again 16 times"},
        {"FirmwareDoesNotStart", Options([](auto& o) { o.firmwareNeverStarts = true; }), true, 0,
         FlashReport::Stage::Confirm, Left::Bootloader, "The upgrade did not take"},
        {"NoServoAtAll", Options([](auto& o) { o.servoPresent = false; }), false, 0,
         FlashReport::Stage::Upgrade, Left::Unchanged, "ping on the bootloader's ID 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = testing::MakeScratchFolder("flash_sequence");
        // A new simulator for each case, so no case starts with a servo that the one before left
        // in its bootloader.
        SimLink s(c.options, true, ServoRefusal::Failure);
        FlashRequest request;
        // Four blocks leave some still to send when a case stops at block 2 or 3.
        request.image = testing::BlockImage(4);
        request.firmwareFile = Utf8FromPath(folder / "fw.bin");
        request.keepSettings = c.keep;
        request.backupTarget = {request.firmwareFile, "", false};
        FlashHooks hooks;
        // Returning false cancels. Only the Sending stage is refused, so the answers to earlier
        // blocks still count; blocks are numbered from 1, so 0 never matches.
        hooks.progress = [&](const UpgradeProgress& p) {
            return p.stage != UpgradeProgress::Sending || p.block != c.cancelBeforeBlock;
        };
        const FlashReport r = RunFlashSequence(*s.link, request, hooks);
        // The request goes in as well as the report, because the way back has to name the firmware
        // file that was asked for.
        const FlashWords words = ExplainFlash(r, request, Marked());

        EXPECT_EQ(r.stage, c.stage);
        // The failure's line is checked here, and its advice on what to do next separately below.
        EXPECT_TRUE(Has(words.failure.Line(), c.message)) << words.failure.Line();
        EXPECT_EQ(r.LeftInBootloader(), c.left == Left::Bootloader);
        const std::string next = words.failure.next;
        // Built from the report's backup path, so the advice must name the very file that the run
        // wrote.
        const std::string wayBack = "FLASH[" + request.firmwareFile + "|" + r.backupPath + "]";
        switch (c.left) {
            case Left::Done:
                EXPECT_TRUE(words.failure.Ok()) << words.failure.Text();
                // With keepSettings the restore must be the last thing done; without it no
                // particular wording is asked for.
                EXPECT_EQ(words.done.back(), c.keep ? "settings restored" : words.done.back());
                break;
            case Left::Unchanged:
                EXPECT_TRUE(Has(next, "firmware is unchanged")) << next;
                // Offering a command here would send the user to finish an upgrade that never
                // began.
                EXPECT_FALSE(Has(next, "FLASH[")) << "nothing to finish: " << next;
                break;
            case Left::Bootloader:
            case Left::DefaultsRun:
                // Two wordings fit: a transfer that broke off leaves the bootloader answering,
                // while a complete one may leave firmware that does not start.
                EXPECT_TRUE(Has(next, "answers only as its bootloader") ||
                            Has(next, "does not start"))
                    << next;
                EXPECT_TRUE(Has(next, wayBack)) << next;
                if (c.keep) {
                    // The user must also be told where the settings are, since the servo can no
                    // longer give them.
                    EXPECT_TRUE(Has(next, "kept in " + r.backupPath)) << next;
                }
                break;
        }
        // Whatever the end, the adapter is back in pulse mode with the
        // output off, unless it went away.
        EXPECT_TRUE(s.sim->Pulse().pulseMode);
        EXPECT_FALSE(s.sim->Pulse().outputOn);
        std::filesystem::remove_all(folder);
    }
}

// The way back works as printed: following it brings the firmware and the
// servo's own settings back.
TEST(FlashSequence, TheWayBackBringsTheSettingsBack) {
    const auto folder = testing::MakeScratchFolder("flash_way_back");
    SimLink s({}, true, ServoRefusal::Failure);
    FlashRequest request;
    request.image = testing::BlockImage(4);
    request.firmwareFile = Utf8FromPath(folder / "fw.bin");
    request.keepSettings = true;
    request.backupTarget = {request.firmwareFile, "", false};
    FlashHooks cancelAtTwo;
    cancelAtTwo.progress = [](const UpgradeProgress& p) {
        // Refusing block 2 lets block 1 through, and that is what takes the servo out of its old
        // firmware.
        return p.stage != UpgradeProgress::Sending || p.block != 2;
    };
    const FlashReport interrupted = RunFlashSequence(*s.link, request, cancelAtTwo);
    // Without this the second run would start from a working servo and prove nothing about the way
    // back.
    ASSERT_TRUE(interrupted.LeftInBootloader());

    const BackupLoad backup = LoadSettingsBackup(interrupted.backupPath);
    ASSERT_TRUE(backup.backup) << backup.problem.Text();
    FlashRequest again;
    again.image = request.image;
    again.firmwareFile = request.firmwareFile;
    // The settings come from the backup file this time, because a servo that answers only as its
    // bootloader cannot be asked for them.
    again.restore = backup.backup;
    // The same simulator goes on from where the first run left it, and no hooks means that nothing
    // cancels.
    const FlashReport finished = RunFlashSequence(*s.link, again, {});
    EXPECT_TRUE(finished.Ok()) << ExplainFlash(finished, again, Marked()).failure.Text();
    EXPECT_TRUE(s.sim->ServoSnapshot().FirmwareComplete());
    std::filesystem::remove_all(folder);
}

// A backup is judged by what it holds, not by its name.
TEST(FlashSequence, ABackupMustBeSettingsAServoHeld) {
    const auto folder = testing::MakeScratchFolder("flash_backup_check");
    // Binary mode matters, because a backup is raw bytes and a line-end conversion would change
    // its length.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return Utf8FromPath(folder / name);
    };
    ServoTable real = StartingTable();
    // The settings carry the firmware version, and 0x00 is refused as the zeros.dat row shows, so
    // the good table gets a version of its own.
    real[reg::FirmwareVersion] = 0x14;
    ResetDefaults(real);
    const ParameterBytes good = EncodeSettings(real);
    std::string fifty(50, '\0');
    std::string random;
    // Looks random but is the same in every run: 11, 48, 85 and so on. As 37 is odd, the fifty
    // values all differ.
    for (int i = 0; i < 50; ++i) random += static_cast<char>((i * 37 + 11) & 0xFF);
    const struct {
        const char* name;
        std::string bytes;
        bool usable;
        const char* why;
    } cases[] = {
        {"good.dat", std::string(good.begin(), good.end()), true, ""},
        {"zeros.dat", fifty, false, "firmware 0x00 is no version a servo runs"},
        {"random.dat", random, false, "holds no settings"},
        {"passwd", "root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin\n", false,
         "firmware 0x6F"},
        {"short.dat", "abc", false, "The file holds 3 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BackupLoad loaded = LoadSettingsBackup(write(c.name, c.bytes));
        // A refused file must also say why, which the next check looks for in the problem's text.
        EXPECT_EQ(loaded.backup.has_value(), c.usable) << loaded.problem.Text();
        EXPECT_TRUE(Has(loaded.problem.Text(), c.why)) << loaded.problem.Text();
    }
    // The explicit length of 10 keeps the zero byte and the ".txt" after it; from the literal
    // alone the name would end at "x.dat".
    EXPECT_FALSE(LoadSettingsBackup(std::string("x.dat\0.txt", 10)).backup);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quandor
