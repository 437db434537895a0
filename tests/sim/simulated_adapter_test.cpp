/*
 * Drives the simulated adapter and servo through the real link calls and compares what the link
 * reports with what the simulator holds. SimLink pairs the two: link sends packets and returns
 * results, sim gives snapshots, histories and the clock. Tests that depend on elapsed time move
 * that clock with Skip, often after Freeze, so nothing has to sleep. Options set the faults, the
 * row of servos, the unplugging and the state file. The bootloader tests need a fixed order: the
 * boot command, a 100 ms start, the start byte, then blocks from 1 upwards.
 */
#include "sim/simulated_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "firmware/crc16.h"
#include "link/servo_status.h"
#include "support/sim_link.h"
#include "support/wire.h"
#include "table/servo_table.h"

namespace quandor {
namespace {

using testing::Options;
using testing::SimLink;

// The default torque 1023 is 0x03FF, so a low-byte-first servo sends FF 03 and a high-byte-first
// one 03 FF. Word() gives 1023 for both because it decodes in the servo's own order.
TEST(SimulatedServo, HoldsWordsInItsOwnByteOrder) {
    for (bool big : {false, true}) {
        SimLink s(Options([big](auto& o) { o.bigEndian = big; }));
        std::uint8_t torque[2];
        ASSERT_TRUE(s.link->Read(1, reg::Torque, std::span(torque, 2)).Ok());
        EXPECT_EQ(torque[0], big ? 0x03 : 0xFF);
        EXPECT_EQ(torque[1], big ? 0xFF : 0x03);
        EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::Torque), 1023);
    }
}

// Two layers of success are kept apart: Ok() says that a valid status packet arrived, servoError
// what the servo thought of the instruction. A caller that looks only at Ok() would take the
// refused version write for a done one. The bytes 34 12 are low byte first, hence 0x1234.
TEST(SimulatedServo, WritesLandAndTheIdentityIsReadOnly) {
    SimLink s;
    const std::uint8_t data[2] = {0x34, 0x12};
    EXPECT_TRUE(s.link->Write(1, reg::MinAngle, std::span(data, 2)).Ok());
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::MinAngle), 0x1234);
    const std::uint8_t version = 0x99;
    const LinkResult refused = s.link->Write(1, reg::FirmwareVersion, std::span(&version, 1));
    EXPECT_TRUE(refused.Ok()) << "a status packet came back";
    EXPECT_EQ(refused.servoError, kErrorInstruction);
    EXPECT_EQ(DescribeServoError(refused.servoError), "instruction error");
    EXPECT_EQ(s.sim->ServoSnapshot().Version(), 0x14);
}

// The adapter commands still succeed in pulse mode, which is what lets the link switch back to the
// bus; only the ping meant for the servo gets no valid answer.
TEST(SimulatedAdapter, PulseModeKeepsBusInstructionsFromTheServo) {
    SimLink s;
    ASSERT_TRUE(s.link->AdapterCommand(INST_PULSE_MODE).Ok());
    EXPECT_FALSE(s.link->Ping(BROADCAST_ID).Ok());
    ASSERT_TRUE(s.link->AdapterCommand(INST_BUS_MODE).Ok());
    EXPECT_TRUE(s.link->Ping(BROADCAST_ID).Ok());
}

TEST(SimulatedAdapter, RecordsWhatTheServoLineSees) {
    SimLink s;
    ASSERT_TRUE(s.link->AdapterCommand(INST_PULSE_MODE).Ok());
    // Low byte first: 84 03 is 0x0384 = 900 and A0 0F is 0x0FA0 = 4000. The adjustment is a single
    // byte and is compared below as it was sent.
    const std::uint8_t width[2] = {0x84, 0x03}, period[2] = {0xA0, 0x0F}, adjust = 0xFB;
    ASSERT_TRUE(s.link->PulseSetting(PULSE_WIDTH, std::span(width, 2)).Ok());
    ASSERT_TRUE(s.link->PulseSetting(PULSE_PERIOD, std::span(period, 2)).Ok());
    ASSERT_TRUE(s.link->PulseSetting(PULSE_ADJUST, std::span(&adjust, 1)).Ok());
    ASSERT_TRUE(s.link->AdapterCommand(INST_PULSE_ON).Ok());
    const auto p = s.sim->Pulse();
    EXPECT_TRUE(p.pulseMode);
    EXPECT_TRUE(p.outputOn);
    EXPECT_EQ(p.width, 900);
    EXPECT_EQ(p.period, 4000);
    EXPECT_EQ(p.adjust, 0xFB);
    // Only the width setting adds an entry; the period, the adjustment and switching the output on
    // leave the history at one element.
    EXPECT_EQ(s.sim->WidthHistory(), std::vector<std::uint16_t>{900});
}

// A run of hours exchanges millions of packets: the adapter keeps only the
// latest ones, in order, so that its memory stays flat.
TEST(SimulatedAdapter, KeepsABoundedHistoryOfTheLatestPackets) {
    using sim::SimulatedAdapter;
    SimLink s;
    // Ten more than the larger limit makes both histories overflow, whichever is longer. The pings
    // alone outnumber kHistory, so the replies overflow too.
    constexpr std::size_t kSets =
        std::max(SimulatedAdapter::kHistory, SimulatedAdapter::kWidthHistory) + 10;
    for (std::size_t i = 0; i < kSets; ++i) {
        // The loop counter itself is the width, low byte first, so a width tells which round it
        // came from. This holds while kSets fits in 16 bits.
        const std::uint8_t width[2] = {static_cast<std::uint8_t>(i),
                                       static_cast<std::uint8_t>(i >> 8)};
        ASSERT_TRUE(s.link->PulseSetting(PULSE_WIDTH, std::span(width, 2)).Ok());
        ASSERT_TRUE(s.link->Ping(1).Ok());
    }
    const auto received = s.sim->Received();
    const auto widths = s.sim->WidthHistory();
    ASSERT_EQ(received.size(), SimulatedAdapter::kHistory);
    EXPECT_EQ(s.sim->Replies().size(), SimulatedAdapter::kHistory);
    ASSERT_EQ(widths.size(), SimulatedAdapter::kWidthHistory);
    EXPECT_EQ(received.back(), testing::Ping(1)) << "the latest is kept";
    // Rounds 0 to kSets - 1 were sent and the last kWidthHistory of them remain, so the first one
    // left is kSets - kWidthHistory.
    EXPECT_EQ(widths.front(), kSets - SimulatedAdapter::kWidthHistory) << "the oldest go first";
    EXPECT_EQ(widths.back(), kSets - 1);
}

// The servo starts at 512: at 1000 steps a second, 100 ms bring it 100 steps on, to 612. The next
// second would be worth 1000 steps, but it halts at 712 instead of running past the goal.
TEST(SimulatedServo, MovesTowardTheGoalAtItsSpeed) {
    SimLink s(Options([](auto& o) { o.speed = 1000; }));
    s.sim->Clock().Freeze();  // only the skips below move the servo
    const auto goal = ToServoOrder(712, false);
    ASSERT_TRUE(s.link->Write(1, reg::GoalPosition, std::span(goal.data(), 2)).Ok());
    s.sim->Clock().Skip(std::chrono::milliseconds(100));
    // One read takes the position in bytes 0 and 1 and the speed in bytes 2 and 3, so both belong
    // to the same moment. The last two bytes are not looked at.
    std::uint8_t live[6];
    ASSERT_TRUE(s.link->Read(1, reg::PresentPosition, std::span(live, 6)).Ok());
    const int pos = FromServoOrder(live, false);
    EXPECT_EQ(pos, 612);
    EXPECT_GT(FromServoOrder(live + 2, false), 0) << "moving up";
    s.sim->Clock().Skip(std::chrono::seconds(1));
    ASSERT_TRUE(s.link->Read(1, reg::PresentPosition, std::span(live, 6)).Ok());
    EXPECT_EQ(FromServoOrder(live, false), 712);
    EXPECT_EQ(FromServoOrder(live + 2, false), 0) << "arrived";
}

// A stop at 600 (reach=0:600): the servo sent beyond it stands there,
// sent back it moves away from it at its speed.
TEST(SimulatedServo, StopsAtTheEndOfItsReach) {
    SimLink s(Options([](auto& o) {
        o.speed = 1000;
        o.reachMax = 600;
    }));
    s.sim->Clock().Freeze();
    const auto send = [&](std::int16_t goal) {
        const auto word = ToServoOrder(goal, false);
        ASSERT_TRUE(s.link->Write(1, reg::GoalPosition, std::span(word.data(), 2)).Ok());
    };
    std::uint8_t live[6];
    // EXPECT rather than ASSERT, because a failed ASSERT returns without a value and this lambda
    // returns the position.
    const auto after = [&](std::chrono::milliseconds time) {
        s.sim->Clock().Skip(time);
        EXPECT_TRUE(s.link->Read(1, reg::PresentPosition, std::span(live, 6)).Ok());
        return FromServoOrder(live, false);
    };
    send(712);
    // From 512, 50 ms at 1000 steps a second give 562. The goal 712 lies beyond the stop, so a
    // further second ends at 600, and the way back is counted from there: 600 - 50 = 550.
    EXPECT_EQ(after(std::chrono::milliseconds(50)), 562);
    EXPECT_EQ(after(std::chrono::seconds(1)), 600);
    EXPECT_EQ(FromServoOrder(live + 2, false), 0) << "standing at the stop";
    send(500);
    EXPECT_EQ(after(std::chrono::milliseconds(50)), 550);
}

// PrintTo makes a failing case show its option string instead of the raw bytes of the struct.
struct FaultCase {
    const char* option;
    LinkError error;
    friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.option; }
};

class ReplyFaults : public ::testing::TestWithParam<FaultCase> {};

// Replies are counted from 1, so a fault with =2 must leave the first and third ping whole. For
// late=2 the third ping also shows that the overdue reply is not taken for its own.
TEST_P(ReplyFaults, SpoilOnlyTheReplyTheyName) {
    const auto parsed = sim::ParseSimOptions(GetParam().option);
    SimLink s(std::get<sim::SimOptions>(parsed));
    EXPECT_TRUE(s.link->Ping(1).Ok());
    EXPECT_EQ(s.link->Ping(1).error, GetParam().error);
    EXPECT_TRUE(s.link->Ping(1).Ok());
}

// A dropped and a late reply look the same to the caller, a timeout; the other three arrive and
// are rejected for what they hold.
INSTANTIATE_TEST_SUITE_P(Faults, ReplyFaults,
                         ::testing::Values(FaultCase{"drop=2", LinkError::Timeout},
                                           FaultCase{"late=2", LinkError::Timeout},
                                           FaultCase{"badsum=2", LinkError::WrongChecksum},
                                           FaultCase{"wrongid=2", LinkError::WrongId},
                                           FaultCase{"badlen=2", LinkError::WrongLength}));

TEST(SimulatedAdapter, RefuseSetsTheRangeBitOfOneReply) {
    SimLink s(std::get<sim::SimOptions>(sim::ParseSimOptions("refuse=2")));
    EXPECT_EQ(s.link->Ping(1).servoError, 0);
    const LinkResult refused = s.link->Ping(1);
    EXPECT_TRUE(refused.Ok()) << "a valid reply, whatever it says";
    EXPECT_EQ(refused.servoError, kErrorRange);
    EXPECT_EQ(s.link->Ping(1).servoError, 0);
}

// A missing servo and a missing adapter fail at different levels: without a servo the link works
// but the ping times out, without an adapter the link is not connected at all.
TEST(SimulatedAdapter, NoServoAndNoAdapter) {
    SimLink noServo(Options([](auto& o) { o.servoPresent = false; }));
    EXPECT_EQ(noServo.link->Ping(BROADCAST_ID).error, LinkError::Timeout);

    SimLink noAdapter(Options([](auto& o) { o.adapterPresent = false; }));
    EXPECT_EQ(noAdapter.link->IsConnected(), 0);
}

// A bootloader block as the upgrade builds it: number, complement, type,
// 64 data bytes, CRC-16/XMODEM of bytes 0..63 high byte first, marker.
// The bootloader's answer, or -1 when none came.
int Answer(const BootReply& reply) {
    // -1 stands apart from the answers checked below, 6 for a block taken and 21 for one to send
    // again, so silence is not mistaken for a refusal.
    return reply.result.Ok() ? reply.answer : -1;
}

// The layout is 3 + 64 + 2 + 1 = 70 bytes; block 1 starts with 1, 254, 0. The header must be
// filled in before the CRC, which covers it. The CRC ends at byte 63, so the data bytes 64 to 66
// and the marker lie outside it. In these tests marker 6 means that more blocks follow and 4 ends
// the image.
std::vector<std::uint8_t> Block(int n, std::uint8_t fill, std::uint8_t marker) {
    std::vector<std::uint8_t> b(70, fill);
    b[0] = static_cast<std::uint8_t>(n);
    b[1] = static_cast<std::uint8_t>(255 - n);
    b[2] = 0;
    const std::uint16_t crc = Crc16Xmodem(std::span(b).first(64));
    b[67] = static_cast<std::uint8_t>(crc >> 8);
    b[68] = static_cast<std::uint8_t>(crc & 0xFF);
    b[69] = marker;
    return b;
}

TEST(SimulatedBootloader, TakesCheckedBlocksAndKeepsTheImage) {
    SimLink s(Options([](auto& o) {
        o.id = 9;
        o.nakBlock = 2;
    }));
    s.sim->Clock().Freeze();  // the start takes no time unless skipped
    auto& link = *s.link;
    ASSERT_TRUE(link.Ping(1).Ok()) << "the bootloader's ID answers whatever the servo's ID";
    ASSERT_TRUE(link.Boot().Ok());
    const std::uint8_t start = 1;
    EXPECT_EQ(Answer(link.BootData(std::span(&start, 1))), -1) << "silent while it starts";
    s.sim->Clock().Skip(std::chrono::milliseconds(100));
    EXPECT_EQ(Answer(link.BootData(std::span(&start, 1))), 6);

    auto b1 = Block(1, 0x11, 6), b2 = Block(2, 0x22, 6), b3 = Block(3, 0x33, 4);
    EXPECT_EQ(Answer(link.BootData(b1)), 6);
    auto spoiled = b2;
    // One flipped bit at byte 10 is within the checked range, so the stored CRC no longer fits.
    spoiled[10] ^= 1;
    EXPECT_EQ(Answer(link.BootData(spoiled)), 21) << "CRC mismatch";
    // The block refused for its CRC has not used up nak=2: the first sound block 2 is still turned
    // down once, and the same bytes are then taken.
    EXPECT_EQ(Answer(link.BootData(b2)), 21) << "nak=2 asks once more";
    EXPECT_EQ(Answer(link.BootData(b2)), 6);
    // Only the block taken last may be repeated; block 1 is by now too old and is refused. The
    // repeat is neither stored nor counted again, as the 192 bytes (3 * 64) and BlocksTaken() of 3
    // below show.
    EXPECT_EQ(Answer(link.BootData(b2)), 6) << "a repeat after a lost answer is taken";
    EXPECT_EQ(Answer(link.BootData(b1)), 21) << "out of order";
    EXPECT_EQ(Answer(link.BootData(b3)), 6);

    const auto fw = s.sim->ServoSnapshot().Firmware();
    ASSERT_EQ(fw.size(), 192u);
    EXPECT_EQ(fw[0], 0x11);
    EXPECT_EQ(fw[64], 0x22);
    EXPECT_EQ(fw[191], 0x33);
    EXPECT_TRUE(s.sim->ServoSnapshot().FirmwareComplete());
    EXPECT_EQ(s.sim->BlocksTaken(), 3);
}

TEST(SimulatedBootloader, ACompletedUpgradeStartsFromTheNewFirmwaresDefaults) {
    // With 0 the upgrade leaves the version at 0x14; with 0x21 the servo takes on that version.
    for (const int newVersion : {0, 0x21}) {
        SimLink s(Options([&](auto& o) {
            o.id = 9;
            o.bigEndian = true;
            o.versionAfterUpgrade = newVersion;
        }));
        auto& link = *s.link;
        // High byte first, as this servo is set: 0x0040 = 64. The upgrade has to replace this
        // value with the default, while the ID and the byte order survive.
        const std::uint8_t punch[2] = {0x00, 0x40};
        ASSERT_TRUE(link.Write(9, reg::Punch, std::span(punch, 2)).Ok());
        ASSERT_TRUE(link.Boot().Ok());
        s.sim->Clock().Skip(std::chrono::milliseconds(100));
        const std::uint8_t start = 1;
        ASSERT_EQ(Answer(link.BootData(std::span(&start, 1))), 6);
        ASSERT_EQ(Answer(link.BootData(Block(1, 0x11, 4))), 6);

        const sim::SimServo servo = s.sim->ServoSnapshot();
        EXPECT_EQ(servo.Version(), newVersion ? newVersion : 0x14);
        EXPECT_EQ(servo.Id(), 9) << "the ID stays with the servo";
        EXPECT_TRUE(servo.HighByteFirst());
        ServoTable defaults;
        // The version goes in before ResetDefaults, so that a default that depends on it comes out
        // as it does for the upgraded servo.
        defaults[reg::FirmwareVersion] = servo.Version();
        ResetDefaults(defaults);
        EXPECT_EQ(servo.Word(reg::Punch), defaults.Get16(reg::Punch)) << std::hex << newVersion;
        EXPECT_EQ(servo.Word(reg::MaxPulse), defaults.Get16(reg::MaxPulse));
    }
}

// Power lost in the middle of a transfer: the bootloader starts afresh, so
// blocks are taken again only after the boot command and the start byte,
// from block 1.
TEST(SimulatedBootloader, AReplugLosesTheTransferInProgress) {
    // Without unplugAfter the adapter does not leave by itself; PullOut below takes it away, and
    // replugMs sets how long it stays gone.
    SimLink s(Options([](auto& o) { o.replugMs = 1000; }));
    s.sim->Clock().Freeze();
    auto& link = *s.link;
    // The clock is frozen, so without the skip the bootloader would still be starting and the
    // start byte would get no answer.
    const auto begin = [&] {
        ASSERT_TRUE(link.Boot().Ok());
        s.sim->Clock().Skip(std::chrono::milliseconds(100));
        const std::uint8_t start = 1;
        ASSERT_EQ(Answer(link.BootData(std::span(&start, 1))), 6);
    };
    begin();
    ASSERT_EQ(Answer(link.BootData(Block(1, 0x11, 6))), 6);
    s.sim->PullOut();
    s.sim->Clock().Skip(std::chrono::milliseconds(1000));
    ASSERT_TRUE(link.Open().opened);

    // Two kinds of failure: before a new start the block meets silence (-1), after it block 2 is
    // answered but refused (21), because block 1 is due. A lone block 1 with marker 4 then makes a
    // complete image.
    EXPECT_EQ(Answer(link.BootData(Block(2, 0x22, 6))), -1) << "no transfer to go on with";
    begin();
    EXPECT_EQ(Answer(link.BootData(Block(2, 0x22, 6))), 21) << "a new transfer starts at block 1";
    EXPECT_FALSE(s.sim->ServoSnapshot().FirmwareComplete());
    EXPECT_EQ(Answer(link.BootData(Block(1, 0x11, 4))), 6);
    EXPECT_TRUE(s.sim->ServoSnapshot().FirmwareComplete());
}

// A batch run's pattern: look for a servo, use it, then ping until it is gone
// and until the next one answers.
TEST(SimulatedFleet, EachServoLeavesOnceUsedAndTheNextAnswersAfterAGap) {
    SimLink s(Options([](auto& o) { o.fleet = {0x14, 0x21}; }));
    auto& link = *s.link;
    // The conditional yields an int, so -1 stays distinct from the byte values 0 to 255.
    auto version = [&] {
        std::uint8_t v = 0;
        return link.Read(1, reg::FirmwareVersion, std::span(&v, 1)).Ok() ? v : -1;
    };
    ASSERT_TRUE(link.Ping(BROADCAST_ID).Ok());
    EXPECT_TRUE(link.Ping(BROADCAST_ID).Ok()) << "an unused servo stays";
    EXPECT_EQ(version(), 0x14);
    const std::uint8_t punch[2] = {0x40, 0x00};
    ASSERT_TRUE(link.Write(1, reg::Punch, std::span(punch, 2)).Ok());

    // The ping that finds the servo used gets no answer and begins the gap. Of the three pings
    // that follow, two fail and the third reaches the next servo; the failed version read between
    // them does not count.
    EXPECT_FALSE(link.Ping(BROADCAST_ID).Ok()) << "taken away once used";
    EXPECT_EQ(s.sim->FleetServosGone(), 1u);
    EXPECT_EQ(version(), -1);
    EXPECT_FALSE(link.Ping(BROADCAST_ID).Ok());
    EXPECT_FALSE(link.Ping(BROADCAST_ID).Ok());
    ASSERT_TRUE(link.Ping(BROADCAST_ID).Ok()) << "the third ping after the gap";
    EXPECT_EQ(version(), 0x21);
    ServoTable defaults;
    defaults[reg::FirmwareVersion] = 0x21;
    ResetDefaults(defaults);
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::Punch), defaults.Get16(reg::Punch))
        << "each servo starts from its factory settings";

    // The second servo was only read, not written, and is gone all the same: reading a register
    // counts as use, a ping alone does not.
    EXPECT_FALSE(link.Ping(BROADCAST_ID).Ok());
    // Ten pings are well past the three that bridge a gap, so a further servo would have shown
    // itself.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(link.Ping(BROADCAST_ID).Ok()) << "the row is done";
    EXPECT_EQ(s.sim->FleetServosGone(), 2u);
}

TEST(SimulatedAdapter, ReplugBringsTheAdapterBackOnceItsTimeHasPassed) {
    SimLink s(Options([](auto& o) {
        // A one-byte write is 8 bytes long and its status packet 6, so each fits one 8-byte
        // report: the write is report 1, the reply report 2.
        o.unplugAfter = 2;  // the write and its reply get through
        o.replugMs = 1000;
    }));
    auto& link = *s.link;
    const std::uint8_t torque = 0;
    ASSERT_TRUE(link.Write(1, reg::TorqueEnable, std::span(&torque, 1)).Ok());
    EXPECT_EQ(link.Ping(1).error, LinkError::Unplugged) << "gone after report 2";
    EXPECT_FALSE(link.Open().opened) << "not back yet";
    s.sim->Clock().Skip(std::chrono::milliseconds(1000));
    ASSERT_TRUE(link.Open().opened);
    EXPECT_FALSE(s.sim->Pulse().pulseMode) << "powers up relaying the bus";
    // Twenty pings and their replies are 40 more reports, far past the count of 2, so a count that
    // started again would unplug the adapter here.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(link.Ping(1).Ok()) << "unplugged once only";
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::TorqueEnable), 0) << "the servo kept its registers";
}

class StateFile : public ::testing::Test {
protected:
    // The clock reading in the name keeps one test's file apart from another's, and from one left
    // by an earlier run.
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quandor-sim-state-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json");
    // Removing a path that does not exist is no error, so this also serves a test that left no
    // lock file.
    void TearDown() override {
        std::filesystem::remove(path);
        std::filesystem::remove(path.string() + ".lock");
    }
    sim::SimOptions Opts(bool big = false) {
        return Options([&](auto& o) {
            o.statePath = path.string();
            o.bigEndian = big;
            o.orderGiven = big;
        });
    }
};

TEST_F(StateFile, RegistersPersistBetweenRuns) {
    {
        // The inner scope ends the first run: its SimLink is destroyed before the file is looked
        // for and before a second one opens the same path.
        SimLink s(Opts());
        const std::uint8_t v = 77;
        ASSERT_TRUE(s.link->Write(1, reg::Ra, std::span(&v, 1)).Ok());
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    SimLink again(Opts());
    EXPECT_TRUE(again.sim->StateError().empty());
    std::uint8_t v = 0;
    ASSERT_TRUE(again.link->Read(1, reg::Ra, std::span(&v, 1)).Ok());
    EXPECT_EQ(v, 77);
}

TEST_F(StateFile, ACorruptFileIsReportedAndLeftAlone) {
    // Broken JSON, registers that are not hex digits, an array where an object belongs, and
    // register text far too short: the last three are valid JSON, so parsing alone would not catch
    // them.
    for (const char* content :
         {"{not json", "{\"registers\": \"zz\"}", "[1,2]", "{\"registers\": \"00\"}"}) {
        { std::ofstream(path) << content; }
        {
            // The scope closes before the file is read back, so a write made while the SimLink is
            // destroyed would be noticed too.
            SimLink s(Opts());
            EXPECT_FALSE(s.sim->StateError().empty()) << content;
        }
        std::stringstream after;
        after << std::ifstream(path).rdbuf();
        EXPECT_EQ(after.str(), content) << "must not be overwritten";
    }
}

}  // namespace
}  // namespace quandor
