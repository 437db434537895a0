#include "sim/simulated_adapter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "link/crc16.h"
#include "link/servo_status.h"
#include "support/sim_link.h"
#include "table/servo_table.h"

namespace quandor {
namespace {

using testing::Options;
using testing::SimLink;

TEST(SimulatedServo, HoldsWordsInItsOwnByteOrder) {
    for (bool big : {false, true}) {
        SimLink s(Options([big](auto& o) { o.bigEndian = big; }));
        std::uint8_t torque[2];
        ASSERT_EQ(s.link->ReadServo(1, reg::Torque, 2, torque), 2);
        EXPECT_EQ(torque[0], big ? 0x03 : 0xFF);
        EXPECT_EQ(torque[1], big ? 0xFF : 0x03);
        EXPECT_EQ(s.sim->Servo().Word(reg::Torque), 1023);
    }
}

TEST(SimulatedServo, WritesLandAndTheIdentityIsReadOnly) {
    SimLink s;
    const std::uint8_t data[2] = {0x34, 0x12};
    EXPECT_EQ(s.link->WriteServo(1, reg::MinAngle, 2, data), 1);
    EXPECT_EQ(s.sim->Servo().Word(reg::MinAngle), 0x1234);
    const std::uint8_t version = 0x99;
    const LinkResult refused = s.link->Write(1, reg::FirmwareVersion, std::span(&version, 1));
    EXPECT_TRUE(refused.Ok()) << "a status packet came back";
    EXPECT_EQ(refused.servoError, kErrorInstruction);
    EXPECT_EQ(DescribeServoError(refused.servoError), "instruction error");
    EXPECT_EQ(s.sim->Servo().Version(), 0x14);
}

TEST(SimulatedAdapter, PulseModeKeepsBusInstructionsFromTheServo) {
    SimLink s;
    s.link->SendAdapterCommand(INST_PULSE_MODE);
    EXPECT_EQ(s.link->PingServo(BROADCAST_ID), 0);
    s.link->SendAdapterCommand(INST_BUS_MODE);
    EXPECT_EQ(s.link->PingServo(BROADCAST_ID), 1);
}

TEST(SimulatedAdapter, RecordsWhatTheServoLineSees) {
    SimLink s;
    s.link->SendAdapterCommand(INST_PULSE_MODE);
    const std::uint8_t width[2] = {0x84, 0x03}, period[2] = {0xA0, 0x0F}, adjust = 0xFB;
    s.link->SetPulseParam(PULSE_WIDTH, 2, width);
    s.link->SetPulseParam(PULSE_PERIOD, 2, period);
    s.link->SetPulseParam(PULSE_ADJUST, 1, &adjust);
    s.link->SendAdapterCommand(INST_PULSE_ON);
    const auto p = s.sim->Pulse();
    EXPECT_TRUE(p.pulseMode);
    EXPECT_TRUE(p.outputOn);
    EXPECT_EQ(p.width, 900);
    EXPECT_EQ(p.period, 4000);
    EXPECT_EQ(p.adjust, 0xFB);
    EXPECT_EQ(s.sim->WidthHistory(), std::vector<std::uint16_t>{900});
}

TEST(SimulatedServo, MovesTowardTheGoalAtItsSpeed) {
    SimLink s(Options([](auto& o) { o.speed = 1000; }));
    s.sim->Clock().Freeze();  // only the skips below move the servo
    const auto goal = ToServoOrder(712, false);
    ASSERT_EQ(s.link->WriteServo(1, reg::GoalPosition, 2, goal.data()), 1);
    s.sim->Clock().Skip(std::chrono::milliseconds(100));
    std::uint8_t live[6];
    ASSERT_EQ(s.link->ReadServo(1, reg::PresentPosition, 6, live), 6);
    const int pos = FromServoOrder(live, false);
    EXPECT_EQ(pos, 612);
    EXPECT_GT(FromServoOrder(live + 2, false), 0) << "moving up";
    s.sim->Clock().Skip(std::chrono::seconds(1));
    ASSERT_EQ(s.link->ReadServo(1, reg::PresentPosition, 6, live), 6);
    EXPECT_EQ(FromServoOrder(live, false), 712);
    EXPECT_EQ(FromServoOrder(live + 2, false), 0) << "arrived";
}

struct FaultCase {
    const char* option;
    LinkError error;
};

class ReplyFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ReplyFaults, SpoilOnlyTheReplyTheyName) {
    const auto parsed = sim::ParseSimOptions(GetParam().option);
    SimLink s(std::get<sim::SimOptions>(parsed));
    EXPECT_EQ(s.link->PingServo(1), 1);
    EXPECT_EQ(s.link->Ping(1).error, GetParam().error);
    EXPECT_EQ(s.link->PingServo(1), 1);
}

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

TEST(SimulatedAdapter, NoServoAndNoAdapter) {
    SimLink noServo(Options([](auto& o) { o.servoPresent = false; }));
    EXPECT_EQ(noServo.link->Ping(BROADCAST_ID).error, LinkError::Timeout);

    SimLink noAdapter(Options([](auto& o) { o.adapterPresent = false; }));
    EXPECT_EQ(noAdapter.link->IsConnected(), 0);
}

// A bootloader block as the upgrade builds it: number, complement, type,
// 64 data bytes, CRC-16/XMODEM of bytes 0..63 high byte first, marker.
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
    ASSERT_EQ(link.PingServo(1), 1) << "the bootloader's ID answers whatever the servo's ID";
    link.EnterBoot();
    const std::uint8_t start = 1;
    EXPECT_EQ(link.SendBootData(1, &start), -1) << "silent while it starts";
    s.sim->Clock().Skip(std::chrono::milliseconds(100));
    EXPECT_EQ(link.SendBootData(1, &start), 6);

    auto b1 = Block(1, 0x11, 6), b2 = Block(2, 0x22, 6), b3 = Block(3, 0x33, 4);
    EXPECT_EQ(link.SendBootData(70, b1.data()), 6);
    auto spoiled = b2;
    spoiled[10] ^= 1;
    EXPECT_EQ(link.SendBootData(70, spoiled.data()), 21) << "CRC mismatch";
    EXPECT_EQ(link.SendBootData(70, b2.data()), 21) << "nak=2 asks once more";
    EXPECT_EQ(link.SendBootData(70, b2.data()), 6);
    EXPECT_EQ(link.SendBootData(70, b2.data()), 6) << "a repeat after a lost answer is taken";
    EXPECT_EQ(link.SendBootData(70, b1.data()), 21) << "out of order";
    EXPECT_EQ(link.SendBootData(70, b3.data()), 6);

    const auto& fw = s.sim->Servo().Firmware();
    ASSERT_EQ(fw.size(), 192u);
    EXPECT_EQ(fw[0], 0x11);
    EXPECT_EQ(fw[64], 0x22);
    EXPECT_EQ(fw[191], 0x33);
    EXPECT_TRUE(s.sim->Servo().FirmwareComplete());
    EXPECT_EQ(s.sim->Servo().BlocksTaken(), 3);
}

TEST(SimulatedBootloader, ACompletedUpgradeStartsFromTheNewFirmwaresDefaults) {
    for (const int newVersion : {0, 0x21}) {
        SimLink s(Options([&](auto& o) {
            o.id = 9;
            o.bigEndian = true;
            o.versionAfterUpgrade = newVersion;
        }));
        auto& link = *s.link;
        const std::uint8_t punch[2] = {0x00, 0x40};
        ASSERT_EQ(link.WriteServo(9, reg::Punch, 2, punch), 1);
        link.EnterBoot();
        s.sim->Clock().Skip(std::chrono::milliseconds(100));
        const std::uint8_t start = 1;
        ASSERT_EQ(link.SendBootData(1, &start), 6);
        ASSERT_EQ(link.SendBootData(70, Block(1, 0x11, 4).data()), 6);

        const sim::SimServo& servo = s.sim->Servo();
        EXPECT_EQ(servo.Version(), newVersion ? newVersion : 0x14);
        EXPECT_EQ(servo.Id(), 9) << "the ID stays with the servo";
        EXPECT_TRUE(servo.HighByteFirst());
        ServoTable defaults;
        defaults[reg::FirmwareVersion] = servo.Version();
        ResetDefaults(defaults);
        EXPECT_EQ(servo.Word(reg::Punch), defaults.Get16(reg::Punch)) << std::hex << newVersion;
        EXPECT_EQ(servo.Word(reg::MaxPulse), defaults.Get16(reg::MaxPulse));
    }
}

// A batch run's pattern: look for a servo, use it, then ping until it is gone
// and until the next one answers.
TEST(SimulatedFleet, EachServoLeavesOnceUsedAndTheNextAnswersAfterAGap) {
    SimLink s(Options([](auto& o) { o.fleet = {0x14, 0x21}; }));
    auto& link = *s.link;
    auto version = [&] {
        std::uint8_t v = 0;
        return link.ReadServo(1, reg::FirmwareVersion, 1, &v) == 1 ? v : -1;
    };
    ASSERT_EQ(link.PingServo(BROADCAST_ID), 1);
    EXPECT_EQ(link.PingServo(BROADCAST_ID), 1) << "an unused servo stays";
    EXPECT_EQ(version(), 0x14);
    const std::uint8_t punch[2] = {0x40, 0x00};
    ASSERT_EQ(link.WriteServo(1, reg::Punch, 2, punch), 1);

    EXPECT_EQ(link.PingServo(BROADCAST_ID), 0) << "taken away once used";
    EXPECT_EQ(s.sim->FleetServosGone(), 1u);
    EXPECT_EQ(version(), -1);
    EXPECT_EQ(link.PingServo(BROADCAST_ID), 0);
    EXPECT_EQ(link.PingServo(BROADCAST_ID), 0);
    ASSERT_EQ(link.PingServo(BROADCAST_ID), 1) << "the third ping after the gap";
    EXPECT_EQ(version(), 0x21);
    ServoTable defaults;
    defaults[reg::FirmwareVersion] = 0x21;
    ResetDefaults(defaults);
    EXPECT_EQ(s.sim->Servo().Word(reg::Punch), defaults.Get16(reg::Punch))
        << "each servo starts from its factory settings";

    EXPECT_EQ(link.PingServo(BROADCAST_ID), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(link.PingServo(BROADCAST_ID), 0) << "the row is done";
    EXPECT_EQ(s.sim->FleetServosGone(), 2u);
}

TEST(SimulatedAdapter, ReplugBringsTheAdapterBackOnceItsTimeHasPassed) {
    SimLink s(Options([](auto& o) {
        o.unplugAfter = 2;  // the write and its reply get through
        o.replugMs = 1000;
    }));
    auto& link = *s.link;
    const std::uint8_t torque = 0;
    ASSERT_EQ(link.WriteServo(1, reg::TorqueEnable, 1, &torque), 1);
    EXPECT_EQ(link.Ping(1).error, LinkError::SendRefused) << "gone after report 2";
    EXPECT_EQ(link.Open(), 0) << "not back yet";
    s.sim->Clock().Skip(std::chrono::milliseconds(1000));
    ASSERT_EQ(link.Open(), 1);
    EXPECT_FALSE(s.sim->Pulse().pulseMode) << "powers up relaying the bus";
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(link.Ping(1).Ok()) << "unplugged once only";
    EXPECT_EQ(s.sim->Servo().Reg(reg::TorqueEnable), 0) << "the servo kept its registers";
}

class StateFile : public ::testing::Test {
protected:
    std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("quandor-sim-state-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".json");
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
        SimLink s(Opts());
        const std::uint8_t v = 77;
        ASSERT_EQ(s.link->WriteServo(1, reg::Ra, 1, &v), 1);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    SimLink again(Opts());
    EXPECT_TRUE(again.sim->StateError().empty());
    std::uint8_t v = 0;
    ASSERT_EQ(again.link->ReadServo(1, reg::Ra, 1, &v), 1);
    EXPECT_EQ(v, 77);
}

TEST_F(StateFile, ACorruptFileIsReportedAndLeftAlone) {
    for (const char* content :
         {"{not json", "{\"registers\": \"zz\"}", "[1,2]", "{\"registers\": \"00\"}"}) {
        { std::ofstream(path) << content; }
        {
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
