/*
 * Runs the position page's reads and writes against a simulated servo and checks both ends of each
 * exchange: the packets the simulator logged and the words left in the ServoTable image. A servo
 * is first identified into the image, then the log is cleared, so the expected packet lists hold
 * only what the tested call sent. The byte-order suite repeats its tests for both word orders,
 * while the plain tests cover failed exchanges and the torque switch.
 */
#include "motion/position_io.h"

#include <gtest/gtest.h>

#include "ops/identify.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::Options;
using testing::Packet;
using testing::SimLink;

// The servo taken for the position page, with its byte order in the image.
ServoTable Taken(SimLink& s) {
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    s.sim->ClearLog();
    return t;
}

class ByteOrderTest : public ::testing::TestWithParam<bool> {
protected:
    SimLink s{Options([](auto& o) {
        o.bigEndian = GetParam();
        o.speed = 0;  // the servo stays where the test puts it
    })};
    // Must stay declared after s: members are initialized in declaration order, and Taken already
    // talks over the link.
    ServoTable t = Taken(s);
};

TEST_P(ByteOrderTest, WordsReachTheImageInHostOrder) {
    s.sim->WithServo([](sim::SimServo& servo) {
        servo.SetWord(reg::MinAngle, 0x0102);
        servo.SetWord(reg::MaxAngle, 0x0304);
    });
    ASSERT_TRUE(ReadAngleLimits(*s.link, t).Ok());
    EXPECT_EQ(t.Get16(reg::MinAngle), 0x0102);
    EXPECT_EQ(t.Get16(reg::MaxAngle), 0x0304);
    EXPECT_EQ(s.sim->Received(),
              (std::vector<Bytes>{Packet(1, INST_READ, {24, 2}), Packet(1, INST_READ, {26, 2})}))
        << "two separate exchanges";

    s.sim->ClearLog();
    ASSERT_TRUE(ReadLiveStatus(*s.link, t).Ok());
    // One read of 6 bytes from address 59 brings position, speed and torque together, two bytes
    // each; StatusOf then takes them from the image.
    EXPECT_EQ(s.sim->Received(), std::vector<Bytes>{Packet(1, INST_READ, {59, 6})});
    const LiveStatus status = StatusOf(t);
    EXPECT_EQ(status.position, 512);
    EXPECT_EQ(status.speed, 0);
    EXPECT_EQ(status.torque, s.sim->ServoSnapshot().Word(reg::PresentTorque));
}

TEST_P(ByteOrderTest, TheGoalGoesOutInTheServosOrder) {
    ASSERT_TRUE(WriteGoal(*s.link, t, 0x0123).Ok());
    // After address 55, the goal 0x0123 travels as 01 23 or 23 01, yet both sides must read back
    // the same value.
    const Bytes wire = GetParam() ? Bytes{55, 0x01, 0x23} : Bytes{55, 0x23, 0x01};
    EXPECT_EQ(s.sim->Received(), std::vector<Bytes>{Packet(1, INST_WRITE, wire)});
    EXPECT_EQ(t.Get16(reg::GoalPosition), 0x0123);
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::GoalPosition), 0x0123);
}

INSTANTIATE_TEST_SUITE_P(Orders, ByteOrderTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "HighByteFirst" : "LowFirst";
});

TEST(PositionIo, FailedExchangesSayFalseAndAFailedGoalStaysInTheImage) {
    SimLink s(Options([](auto& o) { o.servoPresent = false; }));
    ServoTable t;
    t[reg::ServoId] = 1;
    EXPECT_EQ(WriteGoal(*s.link, t, 700).error, LinkError::Timeout);
    EXPECT_EQ(t.Get16(reg::GoalPosition), 700);
    EXPECT_FALSE(SetTorque(*s.link, t, false).Ok());
    EXPECT_FALSE(ReadLiveStatus(*s.link, t).Ok());
    EXPECT_FALSE(ReadAngleLimits(*s.link, t).Ok());
    // Four calls, one request each: a retry or a second limits read would raise the count.
    EXPECT_EQ(s.sim->Received().size(), 4u) << "the limits stop after the first failed read";
}

TEST(PositionIo, SetTorqueWritesTheSwitch) {
    SimLink s;
    ServoTable t = Taken(s);
    ASSERT_TRUE(SetTorque(*s.link, t, false).Ok());
    EXPECT_EQ(t[reg::TorqueEnable], 0);
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::TorqueEnable), 0);
    EXPECT_EQ(s.sim->Received(), std::vector<Bytes>{Packet(1, INST_WRITE, {50, 0})});
}

}  // namespace
}  // namespace quandor
