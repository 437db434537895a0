// The simulated servo's firmware across an interrupted upgrade: the
// bootloader overwrites the old firmware as it takes block 1, so a transfer
// given up after that leaves a servo that runs only its bootloader, within
// the run, in the next run on the same state file and after a replug, until
// a transfer completes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "firmware/upgrade.h"
#include "support/scratch_folder.h"
#include "support/sim_link.h"
#include "support/three_block_image.h"
#include "table/servo_table.h"

namespace quandor {
namespace {

namespace fs = std::filesystem;
using testing::SimLink;

constexpr std::uint8_t kId = 3;  // not the bootloader's ID 1
constexpr std::uint8_t kOldVersion = 0x14;
constexpr std::uint8_t kNewVersion = 0x21;
constexpr auto kReplugAfter = std::chrono::milliseconds(1000);

// What the servo answers, as a list: a running servo answers everything,
// one that runs only its bootloader "ping 1". A write counts when it was
// acknowledged or when it landed; "signal" is a pulse output that drives it.
std::string Answers(SimLink& s) {
    CServoUsb& link = *s.link;
    std::string said;
    auto note = [&](bool answered, const char* what) {
        if (answered) said += said.empty() ? what : std::string(", ") + what;
    };
    note(link.Ping(kId).Ok(), "ping 3");
    note(link.Ping(BROADCAST_ID).Ok(), "ping 254");
    std::uint8_t version = 0;
    note(link.Read(kId, reg::FirmwareVersion, std::span(&version, 1)).Ok(), "read");
    const std::uint8_t ra = static_cast<std::uint8_t>(s.sim->ServoSnapshot().Reg(reg::Ra) + 1);
    const bool acknowledged = link.Write(kId, reg::Ra, std::span(&ra, 1)).Ok();
    note(acknowledged || s.sim->ServoSnapshot().Reg(reg::Ra) == ra, "write");
    note(link.Ping(kBootloaderId).Ok(), "ping 1");

    EXPECT_TRUE(link.AdapterCommand(INST_PULSE_MODE).Ok());
    EXPECT_TRUE(link.AdapterCommand(INST_PULSE_ON).Ok());
    const sim::PulseOutput line = s.sim->Pulse();
    EXPECT_TRUE(line.outputOn) << "the adapter drives the line either way";
    note(line.drivesServo, "signal");
    EXPECT_TRUE(link.AdapterCommand(INST_PULSE_OFF).Ok());
    EXPECT_TRUE(link.AdapterCommand(INST_BUS_MODE).Ok());
    return said;
}

constexpr const char* kRunning = "ping 3, ping 254, read, write, ping 1, signal";
constexpr const char* kBootloaderOnly = "ping 1";

enum class Then { SameRun, NextRun, Replug };

struct FlashCase {
    const char* name;
    const char* sim;   // faults and flags, besides the ID, newversion and the state file
    bool transfer;     // false: the servo is looked at as it starts
    int cancelAtSend;  // the transfer stops before this send of a block (from 1); 0: never
    UpgradeOutcome outcome;
    Then then;
    const char* answers;  // after `then`
    int version;          // the firmware it then runs; 0: none
};

void PrintTo(const FlashCase& c, std::ostream* os) {
    *os << c.name;
}

// Each send of a block is 10 feature reports and its answer one input
// report, after 7 reports of setting up: this cuts the adapter off in
// the middle of block 2.
constexpr const char* kUnplugInBlock2 = "unplug=22";

const FlashCase kCases[] = {
    // Before block 1 the old firmware is whole, so the servo goes on running it.
    {"CancelledBeforeBlock1", "", true, 1, UpgradeOutcome::Cancelled, Then::SameRun, kRunning,
     kOldVersion},
    {"CancelledBeforeBlock1ThenNextRun", "", true, 1, UpgradeOutcome::Cancelled, Then::NextRun,
     kRunning, kOldVersion},
    {"CancelledBeforeBlock1ThenReplug", "", true, 1, UpgradeOutcome::Cancelled, Then::Replug,
     kRunning, kOldVersion},
    // Sent and asked for again is not taken.
    {"Block1AskedForAgainThenCancelled", "stuck=1", true, 3, UpgradeOutcome::Cancelled,
     Then::NextRun, kRunning, kOldVersion},
    // After block 1 there is no firmware to go back to.
    {"CancelledAfterBlock1", "", true, 2, UpgradeOutcome::Cancelled, Then::SameRun, kBootloaderOnly,
     0},
    {"Block2UnansweredAfterBlock1", "drop=4", true, 0, UpgradeOutcome::BlockFailed, Then::SameRun,
     kBootloaderOnly, 0},
    {"CancelledAfterBlock1ThenNextRun", "", true, 2, UpgradeOutcome::Cancelled, Then::NextRun,
     kBootloaderOnly, 0},
    {"UnpluggedInBlock2ThenReplug", kUnplugInBlock2, true, 0, UpgradeOutcome::BlockFailed,
     Then::Replug, kBootloaderOnly, 0},
    {"UnpluggedInBlock2ThenNextRun", kUnplugInBlock2, true, 0, UpgradeOutcome::BlockFailed,
     Then::NextRun, kBootloaderOnly, 0},
    // The last block makes it whole again, on the new firmware.
    {"Completed", "", true, 0, UpgradeOutcome::Done, Then::SameRun, kRunning, kNewVersion},
    {"CompletedThenNextRun", "", true, 0, UpgradeOutcome::Done, Then::NextRun, kRunning,
     kNewVersion},
    {"CompletedThenReplug", "", true, 0, UpgradeOutcome::Done, Then::Replug, kRunning, kNewVersion},
    // A servo started so, to try the recovery on.
    {"BootloaderOption", "bootloader", false, 0, UpgradeOutcome::Done, Then::SameRun,
     kBootloaderOnly, 0},
    {"BootloaderOptionThenNextRun", "bootloader", false, 0, UpgradeOutcome::Done, Then::NextRun,
     kBootloaderOnly, 0},
};

class FlashModel : public ::testing::TestWithParam<FlashCase> {
protected:
    void SetUp() override { state_ = testing::MakeScratchFolder("flash_model") / "servo.json"; }
    void TearDown() override { fs::remove_all(state_.parent_path()); }

    // The servo of the run: its ID, the firmware an upgrade brings, the
    // state file, and the faults and flags given.
    sim::SimOptions Opts(const char* extra) const {
        auto parsed = sim::ParseSimOptions(extra);
        sim::SimOptions o = std::get<sim::SimOptions>(parsed);
        o.id = kId;
        o.idGiven = true;
        o.versionAfterUpgrade = kNewVersion;
        o.statePath = state_.string();
        o.replugMs = static_cast<int>(kReplugAfter.count());
        return o;
    }

    fs::path state_;
};

TEST_P(FlashModel, TheServoRunsWhatTheTransferLeftAndANewTransferRecoversIt) {
    const FlashCase& c = GetParam();
    auto s = std::make_unique<SimLink>(Opts(c.sim));
    if (c.transfer) {
        int sends = 0;
        const UpgradeResult r =
            RunUpgrade(*s->link, testing::ThreeBlockImage(), [&](const UpgradeProgress& p) {
                return p.stage != UpgradeProgress::Sending || ++sends != c.cancelAtSend;
            });
        ASSERT_EQ(r.outcome, c.outcome);
    }
    switch (c.then) {
        case Then::SameRun:
            break;
        case Then::NextRun:
            s.reset();  // saves the state file
            s = std::make_unique<SimLink>(Opts(""));
            ASSERT_EQ(s->sim->StateError(), "");
            break;
        case Then::Replug:
            s->sim->PullOut();  // where no fault did already
            s->sim->Clock().Skip(kReplugAfter);
            ASSERT_TRUE(s->link->Open().opened);
            break;
    }
    EXPECT_EQ(Answers(*s), c.answers);
    EXPECT_EQ(s->sim->ServoSnapshot().FirmwareComplete(), c.version != 0);
    if (c.version) {
        EXPECT_EQ(s->sim->ServoSnapshot().Version(), c.version);
    }

    // The next transfer starts from the ping on ID 1 whatever came before.
    ASSERT_EQ(RunUpgrade(*s->link, testing::ThreeBlockImage()).outcome, UpgradeOutcome::Done);
    EXPECT_EQ(Answers(*s), kRunning);
    EXPECT_EQ(s->sim->ServoSnapshot().Version(), kNewVersion);
    const auto fw = s->sim->ServoSnapshot().Firmware();
    const FirmwareImage image = testing::ThreeBlockImage();
    ASSERT_EQ(fw.size(), image.length);
    EXPECT_TRUE(std::equal(fw.begin(), fw.end(), image.data.begin()));
}

// A run killed mid-transfer saves nothing at its end: the file must already
// say what the transfer did to the firmware, as the servo would be left.
TEST_F(FlashModel, TheStateFileFollowsTheFirmwareAsATransferTakesItAndGivesItBack) {
    SimLink s(Opts(""));
    ASSERT_TRUE(s.sim->SaveState());
    auto incomplete = [&] {
        std::ifstream in(state_, std::ios::binary);
        const auto state = nlohmann::json::parse(in, nullptr, false);
        return state.is_object() ? state.value("firmwareIncomplete", false) : false;
    };
    std::vector<std::pair<int, bool>> seen;  // block about to go out, what the file said
    const UpgradeResult r =
        RunUpgrade(*s.link, testing::ThreeBlockImage(), [&](const UpgradeProgress& p) {
            if (p.stage == UpgradeProgress::Sending) seen.emplace_back(p.block, incomplete());
            return true;
        });
    ASSERT_EQ(r.outcome, UpgradeOutcome::Done);
    const std::vector<std::pair<int, bool>> expected{{1, false}, {2, true}, {3, true}};
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(incomplete()) << "the last block gave it a firmware again";
}

INSTANTIATE_TEST_SUITE_P(Interrupted, FlashModel, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
