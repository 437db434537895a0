/*
 * Exercises reading, writing and programming a servo's settings against the simulator, from the
 * single button press to a whole settings file. Most tests start from an image that matches the
 * simulated servo, change some registers in it, run one operation, and then compare the log
 * entries, the packets and the servo's own registers. The image stays in host order while packets
 * follow the servo's order, so several tests use a servo that takes the high byte first. Faults
 * count replies, which lets a test break a sequence at a chosen write and check what was sent
 * before it and that nothing came after.
 */
#include <gtest/gtest.h>

#include "ops/immediate_writes.h"
#include "ops/program_servo.h"
#include "ops/set_groups.h"
#include "ops/settings_transfer.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using testing::Bytes;
using testing::SimLink;
using testing::Write;

// The image after identifying the simulated servo, as the page holds it.
ServoTable Identified(const SimLink& s) {
    ServoTable t;
    const sim::SimServo servo = s.sim->ServoSnapshot();
    t[reg::ByteOrderFlag] = servo.HighByteFirst() ? 1 : 0;
    t[reg::FirmwareVersion] = servo.Version();
    t[reg::ServoId] = servo.Id();
    ResetDefaults(t);
    return t;
}

sim::SimOptions Sim(const char* text) {
    // A text that does not parse leaves no SimOptions in the result, so std::get throws and the
    // test fails instead of running on a servo it did not ask for.
    return std::get<sim::SimOptions>(sim::ParseSimOptions(text));
}

TEST(ReadSettings, BringsWordsIntoHostOrder) {
    SimLink s(Sim("order=big,id=5"));
    // Sets the two bytes one by one, as the servo stores them: 03 then FF is 1023 with the high
    // byte first, but would be 0xFF03 if read the other way round.
    s.sim->WithServo([](sim::SimServo& servo) {
        servo.SetReg(19, 0x03);
        servo.SetReg(20, 0xFF);
    });
    ServoTable t;
    t[reg::ServoId] = 5;
    const ReadSettingsResult r = ReadSettings(*s.link, t);
    EXPECT_TRUE(r.status.Ok());
    EXPECT_EQ(r.log, LogEntries{"Read All Servo Data"});
    EXPECT_EQ(t.Get16(reg::Torque), 1023);
    // The table was given only the ID, so the byte order must have come out of the reply itself.
    EXPECT_EQ(t[reg::ByteOrderFlag], 1);
    EXPECT_EQ(s.sim->Received(), std::vector<Bytes>{testing::Read(5, 0, 50)});
}

TEST(ReadSettings, LogsShowingsLimitsButKeepsTheBytesAsRead) {
    SimLink s;
    // 1000 is above the limit of 511 for Punch. The table gets 511 and the log says so, while
    // asRead keeps the 1000 the servo really holds.
    s.sim->WithServo([&](sim::SimServo& servo) { servo.SetWord(reg::Punch, 1000); });
    ServoTable t = Identified(s);
    const ReadSettingsResult r = ReadSettings(*s.link, t);
    EXPECT_EQ(r.log, (LogEntries{"Limit:0 to 511", "Read All Servo Data"}));
    EXPECT_EQ(t.Get16(reg::Punch), 511);
    EXPECT_EQ(r.asRead.Get16(reg::Punch), 1000);
}

TEST(ReadSettings, AFailureLeavesTheTableAlone) {
    for (const char* fault : {"servo=none", "drop=1", "badsum=1"}) {
        SimLink s(Sim(fault));
        ServoTable t = Identified(s);
        // Changes the image but not the servo, so a reply copied in before its checksum was
        // verified, as badsum=1 would show, makes the comparison below fail.
        t.Set16(reg::Torque, 77);
        const ServoTable before = t;
        const ReadSettingsResult r = ReadSettings(*s.link, t);
        EXPECT_FALSE(r.status.Ok()) << fault;
        EXPECT_EQ(r.log, LogEntries{"Read Servo Fail!"}) << fault;
        EXPECT_EQ(t.bytes, before.bytes) << fault;
    }
}

TEST(WriteSettings, SendsAddresses6To49InOneRequestInTheServosOrder) {
    SimLink s(Sim("order=big,id=2"));
    ServoTable t = Identified(s);
    t.Set16(reg::Torque, 1023);
    t[reg::ServoId] = 2;
    t[4] = 0x44;  // never sent
    const OpResult r = WriteSettings(*s.link, t, 1);
    EXPECT_EQ(r.log, LogEntries{"Write All Servo Data"});
    const Bytes sent = s.sim->Received().at(0);
    // Six bytes come before the data, the last of them the first address; then 44 bytes for
    // addresses 6 to 49 and one closing byte make 51. The byte for address a is therefore at index
    // 6 + a - 6.
    ASSERT_EQ(sent.size(), 51u);
    EXPECT_EQ(sent[5], 6) << "first address";
    EXPECT_EQ(sent[6 + 19 - 6], 0x03);
    EXPECT_EQ(sent[6 + 20 - 6], 0xFF);
    EXPECT_EQ(t.Get16(reg::Torque), 1023) << "the image is never swapped";
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::Torque), 1023);
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::CycleMode), 1);
    EXPECT_NE(s.sim->ServoSnapshot().Reg(4), 0x44);
}

TEST(WriteSettings, WithNoModeSelectedKeepsTheTablesMode) {
    // Only 0 to 3 select a mode. Both -1 and 4 fall outside and leave the 5 already in the table,
    // which is then what the servo gets.
    const struct {
        int modeIndex;
        std::uint8_t expected;
    } cases[] = {{-1, 5}, {4, 5}, {0, 0}, {3, 3}};
    for (const auto& c : cases) {
        SimLink s;
        ServoTable t = Identified(s);
        t[reg::CycleMode] = 5;
        EXPECT_TRUE(WriteSettings(*s.link, t, c.modeIndex).status.Ok());
        EXPECT_EQ(t[reg::CycleMode], c.expected) << c.modeIndex;
        EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::CycleMode), c.expected) << c.modeIndex;
    }
    SimLink failing(Sim("drop=1"));
    ServoTable t = Identified(failing);
    EXPECT_EQ(WriteSettings(*failing.link, t, 0).log, LogEntries{"Write Servo Fail!"});
}

TEST(SendGroup, StopsAtTheFirstFailedWrite) {
    // The third reply is that of CenterPulse, after MaxPulse and MinPulse. Those two stay in the
    // servo, as nothing is rolled back, and the angles are never sent, so MinAngle is still 211
    // and not 300.
    SimLink s(Sim("drop=3"));
    ServoTable t = Identified(s);
    t.Set16(reg::MaxPulse, 2000);
    t.Set16(reg::MinPulse, 1000);
    t.Set16(reg::CenterPulse, 1400);
    t.Set16(reg::MinAngle, 300);
    const OpResult r = SendGroup(*s.link, t, SetGroup::Epa);
    EXPECT_FALSE(r.status.Ok());
    EXPECT_EQ(r.log, LogEntries{"Write Servo Fail!"});
    ASSERT_EQ(r.status.failed, Step::Write(reg::CenterPulse));
    EXPECT_EQ(Describe(*r.status.failed), "write of CenterPulse");
    const sim::SimServo servo = s.sim->ServoSnapshot();
    EXPECT_EQ(servo.Word(reg::MaxPulse), 2000);
    EXPECT_EQ(servo.Word(reg::MinPulse), 1000);
    EXPECT_EQ(s.sim->Received().size(), 3u) << "nothing after the failed write";
    EXPECT_EQ(servo.Word(reg::MinAngle), 211);
}

TEST(SendGroup, SendsEachFieldInTheServosOrderAndLogsIt) {
    SimLink s(Sim("order=big,version=0x15"));
    ServoTable t = Identified(s);
    t.Set16(reg::Torque, 1023);
    t.Set16(reg::Punch, 40);
    t.Set16(reg::CenterPulse, -200);
    EXPECT_EQ(SendGroup(*s.link, t, SetGroup::Power).log,
              (LogEntries{"Torque:1023 Set", "Punch:40 Set"}));
    EXPECT_EQ(SendGroup(*s.link, t, SetGroup::Epa).log,
              (LogEntries{"MAX Pulse:600 Set", "MIN Pulse:600 Set", "CEN Pulse:-200 Set",
                          "MAX Angle:811 Set", "MIN Angle:211 Set", "FS Angle:512 Set"}));
    // Words go out high byte first: 600 is 0x0258, and -200 travels as its two's complement,
    // 0xFF38. The log and the wire differ in order for the angles: the log names MAX first, while
    // address 24 with 211 (0x00D3) is written before address 26 with 811 (0x032B).
    const std::vector<Bytes> expected = {Write(1, 19, {0x03, 0xFF}), Write(1, 17, {0x00, 0x28}),
                                         Write(1, 35, {0x02, 0x58}), Write(1, 37, {0x02, 0x58}),
                                         Write(1, 39, {0xFF, 0x38}), Write(1, 24, {0x00, 0xD3}),
                                         Write(1, 26, {0x03, 0x2B}), Write(1, 30, {0x02, 0x00})};
    EXPECT_EQ(s.sim->Received(), expected);
}

TEST(SendGroup, GainsSendAllFiveUnderEitherLabelling) {
    // The firmware version changes only the labels. Five registers are written in both cases, but
    // version 0x14 logs two entries for them and 0x20 logs four, so the log can't be used to count
    // writes.
    const struct {
        const char* sim;
        LogEntries log;
    } cases[] = {
        {"version=0x14", {"P:90 Set", "D:6 Set"}},
        {"version=0x20", {"P:90 Set", "ACC:6 Set", "DCC:7 Set", "RA:8 Set"}},
    };
    for (const auto& c : cases) {
        SimLink s(Sim(c.sim));
        ServoTable t = Identified(s);
        StoreEdit(t, reg::PGainA, 90);
        t[reg::AccOrD] = 6;
        t[reg::DccOrI] = 7;
        t[reg::Ra] = 8;
        EXPECT_EQ(SendGroup(*s.link, t, SetGroup::Gains).log, c.log) << c.sim;
        const std::vector<Bytes> expected = {Write(1, 11, {90}), Write(1, 12, {90}),
                                             Write(1, 13, {6}), Write(1, 15, {7}),
                                             Write(1, 43, {8})};
        EXPECT_EQ(s.sim->Received(), expected) << c.sim;
    }
}

TEST(SendGroup, OverloadEntryDependsOnTheTime) {
    SimLink s;
    ServoTable t = Identified(s);
    t[reg::ReloadTime] = 9;
    EXPECT_EQ(SendGroup(*s.link, t, SetGroup::Overload).log, LogEntries{"Overload disable"});
    // The reload time of 9 is written even while an overload time of 0 disables the feature,
    // though the log then leaves it out. Address 42 goes before 41.
    EXPECT_EQ(s.sim->Received(), (std::vector<Bytes>{Write(1, 42, {0}), Write(1, 41, {9})}));
    t[reg::OverloadTime] = 25;
    EXPECT_EQ(SendGroup(*s.link, t, SetGroup::Overload).log,
              LogEntries{"Overload Enable Set\r\nOverloadT:25 Set\r\nReloadT:9 Set"});
}

TEST(ImmediateWrites, FailSafeCyclesThroughItsModes) {
    SimLink s;
    ServoTable t = Identified(s);
    LogEntries log;
    for (int press = 0; press < 3; ++press) {
        // Each press starts from the value the last one left in the table, so the cycle moves on
        // only because WriteFailSafe stores the new mode there.
        const OpResult r = WriteFailSafe(*s.link, t, NextFailSafe(t[reg::FailSafe]));
        log.insert(log.end(), r.log.begin(), r.log.end());
    }
    EXPECT_EQ(log, (LogEntries{"Fail Safe:ON Set", "Fail Safe:HOLD Set", "Fail Safe:OFF Set"}));
    EXPECT_EQ(t[reg::FailSafe], 0);
    EXPECT_EQ(s.sim->Received().back(), Write(1, 33, {0}));
}

TEST(ImmediateWrites, EachSendsItsRegistersAndNamesTheSetting) {
    SimLink s;
    ServoTable t = Identified(s);
    EXPECT_EQ(WriteDirection(*s.link, t, 0).log, LogEntries{"Direction:CCW Set"});
    EXPECT_EQ(WriteResolution(*s.link, t, 0).log, LogEntries{"Resolution:HIGHT"});
    EXPECT_EQ(WriteResolution(*s.link, t, 1).log, LogEntries{"Resolution:MIDDLE"});
    EXPECT_EQ(WriteResolution(*s.link, t, 2).log, LogEntries{"Resolution:LOW"});
    EXPECT_EQ(WriteDeadBand(*s.link, t, 2).log, LogEntries{"DeadBand:3 Set"});
    // Resolution index 0, 1 or 2 is sent as 2, 4 or 6. Dead band index 2 is logged as 3 but writes
    // 1, to both address 9 and address 10, so the text shown is not the register's value.
    const std::vector<Bytes> expected = {Write(1, 32, {0}), Write(1, 34, {2}), Write(1, 34, {4}),
                                         Write(1, 34, {6}), Write(1, 9, {1}),  Write(1, 10, {1})};
    EXPECT_EQ(s.sim->Received(), expected);
}

TEST(ImmediateWrites, AFailureKeepsTheNewValueInTheTable) {
    SimLink s(Sim("drop=1"));
    ServoTable t = Identified(s);
    const OpResult r = WriteFailSafe(*s.link, t, 1);
    EXPECT_EQ(r.log, LogEntries{"Write Servo Fail!"});
    EXPECT_EQ(t[reg::FailSafe], 1) << "the next WRITE sends it";
}

TEST(ProgramFromFile, WritesAndReadsBackInSixExchanges) {
    SimLink s(Sim("order=big,version=0x21"));
    ServoTable source;
    // The file says 0x20 and the servo is 0x21, yet the run ends in Done: a version that differs
    // this way is neither refused nor reported as a mismatch.
    source[reg::FirmwareVersion] = 0x20;
    ResetDefaults(source);
    source.Set16(reg::CenterPulse, -150);
    source[reg::PGainB] = 1;  // normalised to PGainA before it is sent
    const ProgramResult r = ProgramFromFile(*s.link, EncodeSettings(source));
    EXPECT_EQ(r.stage, ProgramResult::Stage::Done);
    EXPECT_EQ(r.write.log, LogEntries{"Write All Servo Data"});
    EXPECT_EQ(s.sim->Replies().size(), 6u) << "ping, read, two mode writes, WRITE, read-back";
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::CenterPulse), -150);
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::PGainB), 100);
}

// A servo that keeps a value of its own: once the WRITE is acknowledged, it
// holds another RA than it was sent.
class OverridesRaAfterWrite : public LinkObserver {
public:
    explicit OverridesRaAfterWrite(sim::SimulatedAdapter& sim) : sim_(sim) {}
    void OnSent(std::span<const std::uint8_t> packet) override {
        // Byte 4 is the instruction and byte 5 the first address, so the size is checked before
        // either is looked at. Starting at address 6 sets the full WRITE apart from the mode
        // writes before it. The flag is worked out anew for each packet, so the read-back clears
        // it.
        writeAll_ = packet.size() > 5 && packet[4] == INST_WRITE && packet[5] == 6;
    }
    void OnReceived(std::span<const std::uint8_t>) override {
        // Waits for the acknowledgement because the servo has stored the sent RA by then; a change
        // made as the packet left would be overwritten by it.
        if (writeAll_) sim_.WithServo([&](sim::SimServo& servo) { servo.SetReg(reg::Ra, 99); });
    }
    void OnFailed(LinkError) override {}

private:
    sim::SimulatedAdapter& sim_;
    bool writeAll_ = false;
};

TEST(ProgramFromFile, NamesTheFieldsTheServoDoesNotHold) {
    SimLink s(Sim("version=0x14"));
    OverridesRaAfterWrite servo(*s.sim);
    s.link->SetObserver(&servo);
    ServoTable source;
    source[reg::FirmwareVersion] = 0x14;
    ResetDefaults(source);
    const ProgramResult r = ProgramFromFile(*s.link, EncodeSettings(source));
    EXPECT_EQ(r.stage, ProgramResult::Stage::Mismatch);
    ASSERT_EQ(r.differences.size(), 1u);
    EXPECT_EQ(r.differences[0].Label(), "Ra");
    // Left is the value from the file, the default RA of 10, and right is what the read-back found
    // in the servo.
    EXPECT_EQ(r.differences[0].left, 10);
    EXPECT_EQ(r.differences[0].right, 99);
}

TEST(ProgramFromFile, AFileOfAnotherFamilyWritesNoSetting) {
    SimLink s(Sim("version=0x20"));
    ParameterBytes file{};
    // 0x1F and 0x20 are neighbours but belong to different families, so being close in number is
    // not enough. The file is judged after identification: the ping, the read and the two mode
    // writes make the four replies, and the WRITE and read-back are missing.
    file[reg::FirmwareVersion] = 0x1F;
    const ProgramResult r = ProgramFromFile(*s.link, file);
    EXPECT_EQ(r.stage, ProgramResult::Stage::File);
    EXPECT_EQ(r.file.message, "Firmware Version error");
    EXPECT_EQ(s.sim->Replies().size(), 4u) << "identification only";
}

}  // namespace
}  // namespace quandor
