/*
 * Runs identification, the return to pulse control and the pulse settings against a simulated
 * adapter and servo, and checks what they put on the wire. Each test builds a SimLink with the
 * servo and faults it wants, hands its link to the operation, then looks at the returned status,
 * the packets the simulator recorded, or the state it was left in. The servo table is the other
 * output: identification fills it from the servo's replies. Packet lists are compared whole, so an
 * extra, missing or reordered exchange fails a test as surely as a wrong byte.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ops/identify.h"
#include "ops/pulse_signal.h"
#include "ops/restore_output.h"
#include "sim/sim_options.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::Options;
using testing::Packets;
using testing::SimLink;
using testing::operator+;

TEST(IdentifyServo, ForTheProgramPageSendsExactlyThis) {
    SimLink s(Options([](auto& o) { o.id = 3; }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Program).result, IdentifyResult::Ok);
    EXPECT_EQ(s.sim->Received(), testing::IdentifyProgram(3));
    EXPECT_EQ(t[reg::ServoId], 3);
    EXPECT_EQ(t[reg::FirmwareVersion], 0x14);
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::TorqueEnable), 0);
}

TEST(IdentifyServo, ForThePositionPageSendsTheGoalInTheServosOrder) {
    SimLink s(Options([](auto& o) { o.bigEndian = true; }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    // 511 is 0x01FF, so a servo that takes the high byte first gets 01 and then FF. The swap
    // belongs to the packet alone: if the image were swapped as well, it would read as 0xFF01
    // below.
    EXPECT_EQ(s.sim->Received(), testing::IdentifyPosition(1, {0x01, 0xFF}))
        << "511 high byte first";
    EXPECT_EQ(t.Get16(reg::GoalPosition), 511) << "the image keeps host order";
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::GoalPosition), 511);
}

TEST(IdentifyServo, OldFirmwareIsRefusedBeforeAnyWrite) {
    SimLink s(Options([](auto& o) {
        o.version = 0x11;
        o.id = 4;
    }));
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Program).result, IdentifyResult::OldFirmware);
    EXPECT_STREQ(MessageFor(IdentifyResult::OldFirmware), "please upgrade to V1.2 or above");
    EXPECT_EQ(s.sim->Received(), testing::FindServo() + Packets{testing::Read(4, 0, 3)})
        << "nothing written";
    // The refusal rests on the version, which comes with the read of addresses 0 to 2. By then the
    // ID and version are in the table, so a caller finds them there even though the result is not
    // Ok.
    EXPECT_EQ(t[reg::ServoId], 4);
    EXPECT_EQ(t[reg::FirmwareVersion], 0x11);
}

// Closing the program during a page change: the identification ends before
// its next exchange, not after the bootloader's question too.
TEST(IdentifyServo, AStopEndsItBeforeItsNextExchange) {
    SimLink s(Options([](auto& o) { o.servoPresent = false; }));
    ServoTable t = StartingTable();
    std::stop_source stop;
    stop.request_stop();
    // NoServo proves little by itself here, because an empty bus gives the same result. The stop
    // is requested before the call, so the sign that it was heeded is that no packet went out.
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Program, stop.get_token()).result,
              IdentifyResult::NoServo);
    EXPECT_TRUE(s.sim->Received().empty());
}

struct FailedStepCase {
    const char* fault;
    const char* step;  // the exchange the identification says it stopped at
    LinkError error;
    friend void PrintTo(const FailedStepCase& c, std::ostream* os) { *os << c.fault; }
};

class IdentifyFailures : public ::testing::TestWithParam<FailedStepCase> {};

// Replies in order: ping, read, write 50, write 52, write 53, write 55.
TEST_P(IdentifyFailures, AllSayNoServoAndNameTheExchange) {
    const FailedStepCase& c = GetParam();
    SimLink s(std::get<sim::SimOptions>(sim::ParseSimOptions(c.fault)));
    ServoTable t = StartingTable();
    const Identification found = IdentifyServo(*s.link, t, IdentifyMode::Position);
    EXPECT_EQ(found.result, IdentifyResult::NoServo);
    // Must stop the test when it fails, since the next line dereferences the failed step, which is
    // set only when something went wrong.
    ASSERT_FALSE(found.status.Ok());
    EXPECT_EQ(Describe(*found.status.failed), c.step);
    EXPECT_EQ(found.status.link.error, c.error);
    EXPECT_STREQ(MessageFor(found.result), "No Find Servo!");
}

// The number after drop or badsum picks a reply from the order given above: drop=3 loses the
// answer to write 50, TorqueEnable, and drop=6 the answer to write 55, GoalPosition. A damaged
// reply must surface as WrongChecksum and a lost one as Timeout. With unplug=1 the adapter goes
// before any ping, so the step named is the switch to bus mode.
INSTANTIATE_TEST_SUITE_P(
    Faults, IdentifyFailures,
    ::testing::Values(FailedStepCase{"servo=none", "ping on ID 254", LinkError::Timeout},
                      FailedStepCase{"drop=2", "read of addresses 0..2", LinkError::Timeout},
                      FailedStepCase{"drop=3", "write of TorqueEnable", LinkError::Timeout},
                      FailedStepCase{"badsum=4", "write of RunEnable", LinkError::WrongChecksum},
                      FailedStepCase{"drop=6", "write of GoalPosition", LinkError::Timeout},
                      FailedStepCase{"unplug=1", "bus mode", LinkError::Unplugged}));

// After a broadcast ping that nothing answered, the ping on ID 1 tells a
// servo that runs only its bootloader from an empty bus, and a read there
// tells it from a running servo whose reply was merely lost.
struct SilentBusCase {
    const char* name;
    const char* options;
    bool bootloaderOnly;
    Packets after;  // sent after the search, up to its end
    friend void PrintTo(const SilentBusCase& c, std::ostream* os) { *os << c.name; }
};

class SilentBus : public ::testing::TestWithParam<SilentBusCase> {};

TEST_P(SilentBus, TheBootloaderIsAskedAfterTheSearchAndNamedOnlyWhenAloneAnswers) {
    const SilentBusCase& c = GetParam();
    SimLink s(std::get<sim::SimOptions>(sim::ParseSimOptions(c.options)));
    ServoTable t = StartingTable();
    const Identification found = IdentifyServo(*s.link, t, IdentifyMode::Program);
    EXPECT_EQ(found.result, IdentifyResult::NoServo);
    // The result is NoServo in all the cases, so this flag is the only thing that tells a caller a
    // bootloader is there.
    EXPECT_EQ(found.bootloaderOnly, c.bootloaderOnly);
    EXPECT_EQ(s.sim->Received(), testing::FindServo() + c.after)
        << "the search's own packets first, unchanged";
}

// With no servo the ping on the bootloader's ID goes unanswered and no read follows. A bootloader
// answers that ping but not the read, which sets the flag, and it does so on its own ID even when
// the servo's is 7. With drop=1 only the reply to the broadcast ping is lost: the servo then
// answers both the ping and the read, so the flag stays false.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentBus,
    ::testing::Values(
        SilentBusCase{"NoServo", "servo=none", false, {testing::Ping(kBootloaderId)}},
        SilentBusCase{"Bootloader",
                      "bootloader",
                      true,
                      {testing::Ping(kBootloaderId), testing::Read(kBootloaderId, 0, 1)}},
        SilentBusCase{"BootloaderOfAServoWithAnotherId",
                      "id=7,bootloader",
                      true,
                      {testing::Ping(kBootloaderId), testing::Read(kBootloaderId, 0, 1)}},
        SilentBusCase{"ARunningServosReplyLost",
                      "drop=1",
                      false,
                      {testing::Ping(kBootloaderId), testing::Read(kBootloaderId, 0, 1)}}),
    [](const auto& info) { return std::string(info.param.name); });

// The page's return to the test signal: with the servo given back to pulse
// control first (a page change) or not (the launcher, an upgrade's end).
struct RestoreCase {
    const char* name;
    bool servoPresent;
    bool giveBack;
    bool outputOn;
    Packets sent;
    bool servoFound;
    friend void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }
};

class RestoreOutputCases : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreOutputCases, SendExactlyThis) {
    const RestoreCase& c = GetParam();
    SimLink s(Options([&](auto& o) {
        o.servoPresent = c.servoPresent;
        o.id = 7;
    }));
    ServoTable t = StartingTable();
    SignalState signal;
    signal.outputOn = c.outputOn;
    // Without a give-back the status is a default OpStatus, which counts as Ok; that is why the
    // launcher case has servoFound true although nothing was searched for.
    const OpStatus servo = c.giveBack ? GiveServoToPulseControl(*s.link, t) : OpStatus{};
    // Runs whatever became of the give-back: a missing servo must not keep the adapter from
    // returning to pulse mode.
    const OpStatus output = ResumeSignal(*s.link, signal);
    EXPECT_EQ(s.sim->Received(), c.sent);
    EXPECT_TRUE(output.Ok()) << Describe(output);
    EXPECT_EQ(servo.Ok(), c.servoFound) << Describe(servo);
    const auto p = s.sim->Pulse();
    EXPECT_TRUE(p.pulseMode);
    EXPECT_EQ(p.outputOn, c.outputOn);
    if (c.servoFound && c.giveBack) {
        EXPECT_EQ(t[reg::ServoId], 7);
    }
}

// With the output off only the pulse mode command follows the search, and with it on the whole
// ResumeSignal sequence is sent. The give-back packets are addressed to ID 7, the one the fixture
// sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreOutputCases,
    ::testing::Values(
        RestoreCase{"after_the_launcher", true, false, true, testing::ResumeSignal(), true},
        RestoreCase{"no_servo_answers", false, true, false,
                    testing::FindServo() + Packets{testing::AdapterCommand(INST_PULSE_MODE)},
                    false},
        RestoreCase{"servo_back_to_the_pulse", true, true, true,
                    testing::GiveBackToPulse(7) + testing::ResumeSignal(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestoreOutput, SaysWhichAdapterCommandWasRefused) {
    SimLink s(Options([](auto& o) { o.unplugAfter = 2; }));
    const OpStatus output = ResumeSignal(*s.link, SignalState{});
    // The status has to name the very command that failed. This is an ASSERT because the next line
    // dereferences the failed step.
    ASSERT_EQ(output.failed, Step::Adapter(StepKind::PulseWidth));
    EXPECT_EQ(Describe(*output.failed), "pulse width");
    EXPECT_EQ(output.link.error, LinkError::Unplugged);
}

// After an unplug the windows set the adapter again to what they last set:
// the test signal, or the bus for the program and position pages.
TEST(RestoreAdapter, SetsTheModeTheWindowsLastSet) {
    // An untouched adapter gets no packet at all. For the bus, the pulse is switched off before
    // the mode changes, and the comparison holds that order.
    const std::pair<AdapterState::Mode, Packets> cases[] = {
        {AdapterState::Mode::Untouched, {}},
        {AdapterState::Mode::Pulse, testing::ResumeSignal()},
        {AdapterState::Mode::Bus,
         {testing::AdapterCommand(INST_PULSE_OFF), testing::AdapterCommand(INST_BUS_MODE)}},
    };
    for (const auto& [mode, sent] : cases) {
        // A new link for each mode keeps the packets of one case out of the next one's list.
        SimLink s;
        AdapterState state;
        state.mode = mode;
        EXPECT_TRUE(RestoreAdapter(*s.link, state).Ok());
        EXPECT_EQ(s.sim->Received(), sent) << static_cast<int>(mode);
    }
}

TEST(PulseSettings, AreClampedAndSentLowByteFirst) {
    SimLink s;
    // The value returned is the one sent, not the one asked for, so a caller can show what took
    // effect. Widths are held to 500..2500 and periods to 4000..40000: 3000 becomes 2500 and 3500
    // becomes 4000.
    EXPECT_EQ(SendPulseWidth(*s.link, 3000).value, 2500);
    EXPECT_EQ(SendPulseWidth(*s.link, 100).value, 500);
    EXPECT_EQ(SendPeriod(*s.link, 3500).value, 4000);
    EXPECT_EQ(SendPeriod(*s.link, 50000).value, 40000);
    EXPECT_EQ(s.sim->Received()[0], testing::PulseWidth(2500));
    // 40000 is above 32767, so the period has to survive the trip as an unsigned 16-bit number.
    EXPECT_EQ(s.sim->Pulse().period, 40000);
}

}  // namespace
}  // namespace quandor
