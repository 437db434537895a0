#include <gtest/gtest.h>

#include "ops/identify.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::Options;
using testing::Packet;
using testing::SimLink;

const Bytes kPulseOff = Packet(BROADCAST_ID, INST_PULSE_OFF);
const Bytes kBusMode = Packet(BROADCAST_ID, INST_BUS_MODE);
const Bytes kPulseMode = Packet(BROADCAST_ID, INST_PULSE_MODE);
const Bytes kPulseOn = Packet(BROADCAST_ID, INST_PULSE_ON);
const Bytes kPing = Packet(BROADCAST_ID, INST_PING);
Bytes Write(std::uint8_t id, Bytes params) {
    return Packet(id, INST_WRITE, std::move(params));
}
Bytes Read(std::uint8_t id, std::uint8_t address, std::uint8_t n) {
    return Packet(id, INST_READ, {address, n});
}
const Bytes kResume[] = {Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_WIDTH, 0xDC, 0x05}),
                         Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_PERIOD, 0x20, 0x4E}),
                         Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_ADJUST, 0x00}), kPulseOn};

TEST(IdentifyServo, ForTheProgramPageSendsExactlyThis) {
    SimLink s(Options([](auto& o) { o.id = 3; }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Program).result, IdentifyResult::Ok);
    const std::vector<Bytes> expected = {kPulseOff,     kBusMode,          kPing,
                                         Read(3, 0, 3), Write(3, {50, 0}), Write(3, {52, 0})};
    EXPECT_EQ(s.sim->Received(), expected);
    EXPECT_EQ(t[reg::ServoId], 3);
    EXPECT_EQ(t[reg::FirmwareVersion], 0x14);
    EXPECT_EQ(s.sim->Servo().Reg(reg::TorqueEnable), 0);
}

TEST(IdentifyServo, ForThePositionPageSendsTheGoalInTheServosOrder) {
    SimLink s(Options([](auto& o) { o.bigEndian = true; }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    const auto received = s.sim->Received();
    ASSERT_EQ(received.size(), 8u);
    EXPECT_EQ(received[4], Write(1, {50, 1}));
    EXPECT_EQ(received[5], Write(1, {52, 1}));
    EXPECT_EQ(received[6], Write(1, {53, 1}));
    EXPECT_EQ(received[7], Write(1, {55, 0x01, 0xFF})) << "511 high byte first";
    EXPECT_EQ(t.Get16(reg::GoalPosition), 511) << "the image keeps host order";
    EXPECT_EQ(s.sim->Servo().Word(reg::GoalPosition), 511);
}

TEST(IdentifyServo, OldFirmwareIsRefusedBeforeAnyWrite) {
    SimLink s(Options([](auto& o) {
        o.version = 0x11;
        o.id = 4;
    }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Program).result, IdentifyResult::OldFirmware);
    EXPECT_STREQ(MessageFor(IdentifyResult::OldFirmware), "please upgrade to V1.2 or above");
    EXPECT_EQ(s.sim->Received().size(), 4u) << "nothing written";
    EXPECT_EQ(t[reg::ServoId], 4);
    EXPECT_EQ(t[reg::FirmwareVersion], 0x11);
}

TEST(IdentifyServo, FailuresOnTheWayAllSayNoServo) {
    // Replies in order: ping, read, write 50, write 52, write 53, write 55.
    for (const char* fault : {"servo=none", "drop=2", "drop=3", "badsum=4", "drop=6"}) {
        SimLink s(std::get<sim::SimOptions>(sim::ParseSimOptions(fault)));
        ServoTable t = StartingTable();
        EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::NoServo)
            << fault;
    }
    EXPECT_STREQ(MessageFor(IdentifyResult::NoServo), "No Find Servo!");
}

TEST(RestoreOutput, AfterTheLauncherResumesTheSignal) {
    SimLink s;
    ServoTable t = StartingTable();
    RestoreOutput(*s.link, t, SignalState{}, Reidentify::No);
    std::vector<Bytes> expected = {kPulseMode};
    expected.insert(expected.end(), std::begin(kResume), std::end(kResume));
    EXPECT_EQ(s.sim->Received(), expected);
    const auto p = s.sim->Pulse();
    EXPECT_TRUE(p.pulseMode && p.outputOn);
    EXPECT_EQ(p.width, 1500);
}

TEST(RestoreOutput, ReidentifiesWithoutComplaintWhenNoServoAnswers) {
    SimLink s(Options([](auto& o) { o.servoPresent = false; }));
    ServoTable t = StartingTable();
    SignalState off;
    off.outputOn = false;
    RestoreOutput(*s.link, t, off, Reidentify::Yes);
    EXPECT_EQ(s.sim->Received(), (std::vector<Bytes>{kPulseOff, kBusMode, kPing, kPulseMode}));
    EXPECT_FALSE(s.sim->Pulse().outputOn);
}

TEST(RestoreOutput, GivesAnAnsweringServoBackToThePulse) {
    SimLink s(Options([](auto& o) { o.id = 7; }));
    ServoTable t = StartingTable();
    RestoreOutput(*s.link, t, SignalState{}, Reidentify::Yes);
    const auto r = s.sim->Received();
    ASSERT_EQ(r.size(), 11u);
    EXPECT_EQ(r[3], Write(7, {52, 1}));
    EXPECT_EQ(r[4], Write(7, {53, 0}));
    EXPECT_EQ(r[5], Write(7, {50, 1}));
    EXPECT_EQ(r[6], kPulseMode);
    EXPECT_EQ(t[reg::ServoId], 7);
}

TEST(PulseSettings, AreClampedAndSentLowByteFirst) {
    SimLink s;
    EXPECT_EQ(SendPulseWidth(*s.link, 3000).value, 2500);
    EXPECT_EQ(SendPulseWidth(*s.link, 100).value, 500);
    EXPECT_EQ(SendPeriod(*s.link, 3500).value, 4000);
    EXPECT_EQ(SendPeriod(*s.link, 50000).value, 40000);
    EXPECT_EQ(s.sim->Received()[0],
              Packet(BROADCAST_ID, INST_PULSE_SET, {PULSE_WIDTH, 0xC4, 0x09}));
    EXPECT_EQ(s.sim->Pulse().period, 40000);
}

}  // namespace
}  // namespace quandor
