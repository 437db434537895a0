// Every exchange of every servo operation, hit by every fault the simulator
// can put on a reply. Whatever the fault, an operation either reports the
// step it stopped at, or reports success only when it really happened; and
// the servo is never left with anything but its old values or the new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "firmware/upgrade.h"
#include "motion/position_cycle.h"
#include "ops/identify.h"
#include "ops/set_groups.h"
#include "ops/settings_transfer.h"
#include "support/sim_link.h"
#include "support/three_block_image.h"

namespace quandor {
namespace {

using testing::SimLink;

// What an operation reported, and what it produced besides the servo's
// state (the image it read into, for the operations that read).
struct Outcome {
    bool ok = false;
    std::string step;  // the exchange it stopped at, as the user is told
    ServoTable table;
};

struct Operation {
    const char* name;
    // The step each reply belongs to, in the order the replies come.
    std::vector<std::string> steps;
    std::function<Outcome(SimLink&)> run;
};

// The image as the page holds it once the servo is identified: the servo's
// own registers (it keeps words low byte first, as the image does).
ServoTable Copied(const SimLink& s) {
    ServoTable t;
    const auto regs = s.sim->ServoSnapshot().Registers();
    std::copy_n(regs.begin(), kTableSize, t.bytes.begin());
    return t;
}

// Settings that differ from the servo's, so that a write shows.
ServoTable Edited(const SimLink& s) {
    ServoTable t = Copied(s);
    t.Set16(reg::Torque, 800);
    t.Set16(reg::Punch, 40);
    t.Set16(reg::MaxPulse, 700);
    t.Set16(reg::MinPulse, 650);
    t.Set16(reg::CenterPulse, 20);
    t.Set16(reg::MinAngle, 100);
    t.Set16(reg::MaxAngle, 900);
    t.Set16(reg::FailSafeAngle, 300);
    t[reg::PGainA] = t[reg::PGainB] = 40;
    t.Set16(reg::AccOrD, 7);
    t.Set16(reg::DccOrI, 9);
    t[reg::Ra] = 77;
    t[reg::OverloadTime] = 12;
    t[reg::ReloadTime] = 34;
    return t;
}

Outcome FromStatus(bool ok, const OpStatus& status, const ServoTable& table) {
    return {ok, status.Ok() ? std::string() : Describe(*status.failed), table};
}

Outcome Identify(SimLink& s, IdentifyMode mode) {
    ServoTable t = StartingTable();
    const Identification r = IdentifyServo(*s.link, t, mode);
    return FromStatus(r.result == IdentifyResult::Ok, r.status, t);
}

Outcome Group(SimLink& s, SetGroup group) {
    const ServoTable t = Edited(s);
    const OpResult r = SendGroup(*s.link, t, group);
    return FromStatus(r.status.Ok(), r.status, t);
}

std::string UpgradeStep(const UpgradeResult& r) {
    switch (r.outcome) {
        case UpgradeOutcome::NoServo:
            return "ping on ID 1";
        case UpgradeOutcome::NoBootloader:
            return "start byte";
        case UpgradeOutcome::BlockFailed:
        case UpgradeOutcome::AskedTooOften:
            return "block " + std::to_string(r.failedBlock);
        default:
            return {};
    }
}

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"IdentifyForProgram",
         {"ping on ID 254", "read of addresses 0..2", "write of TorqueEnable",
          "write of RunEnable"},
         [](SimLink& s) { return Identify(s, IdentifyMode::Program); }},
        {"IdentifyForPosition",
         {"ping on ID 254", "read of addresses 0..2", "write of TorqueEnable", "write of RunEnable",
          "write of BusGoalEnable", "write of GoalPosition"},
         [](SimLink& s) { return Identify(s, IdentifyMode::Position); }},
        {"Read",
         {"read of addresses 0..49"},
         [](SimLink& s) {
             ServoTable t = StartingTable();
             t[reg::ServoId] = s.sim->ServoSnapshot().Id();
             t[reg::FirmwareVersion] = s.sim->ServoSnapshot().Version();
             const ReadSettingsResult r = ReadSettings(*s.link, t);
             return FromStatus(r.status.Ok(), r.status, r.asRead);
         }},
        {"Write",
         {"write of addresses 6..49"},
         [](SimLink& s) {
             ServoTable t = Edited(s);
             const OpResult r = WriteSettings(*s.link, t, -1);
             return FromStatus(r.status.Ok(), r.status, t);
         }},
        {"SetPower",
         {"write of Torque", "write of Punch"},
         [](SimLink& s) { return Group(s, SetGroup::Power); }},
        {"SetEpa",
         {"write of MaxPulse", "write of MinPulse", "write of CenterPulse", "write of MinAngle",
          "write of MaxAngle", "write of FailSafeAngle"},
         [](SimLink& s) { return Group(s, SetGroup::Epa); }},
        {"SetGains",
         {"write of PGainA", "write of PGainB", "write of AccOrD", "write of DccOrI",
          "write of Ra"},
         [](SimLink& s) { return Group(s, SetGroup::Gains); }},
        {"SetOverload",
         {"write of OverloadTime", "write of ReloadTime"},
         [](SimLink& s) { return Group(s, SetGroup::Overload); }},
        {"Upgrade",
         {"ping on ID 1", "start byte", "block 1", "block 2", "block 3"},
         [](SimLink& s) {
             const UpgradeResult r = RunUpgrade(*s.link, testing::ThreeBlockImage());
             return Outcome{r.outcome == UpgradeOutcome::Done, UpgradeStep(r), {}};
         }},
        {"CycleStart",
         {"read of the angle limits", "read of the angle limits", "write of TorqueEnable",
          "write of GoalPosition"},
         [](SimLink& s) {
             ServoTable t = Copied(s);
             const CycleStartResult r = StartCycle(*s.link, t);
             return Outcome{r.Ok(), StepOf(r.result), t};
         }},
        {"CycleTickAtALimit",
         {"read of the live status", "write of GoalPosition"},
         [](SimLink& s) {
             // The servo stands at its minimum limit, so the tick reverses.
             s.sim->WithServo([](sim::SimServo& servo) {
                 servo.SetWord(reg::PresentPosition, servo.Word(reg::MinAngle));
                 std::vector<std::uint8_t> regs(servo.Registers().begin(), servo.Registers().end());
                 servo.SetRegisters(regs);
             });
             ServoTable t = Copied(s);
             PositionCycle cycle;
             cycle.Begin();
             const CycleTick tick = cycle.Tick(*s.link, t);
             return Outcome{tick.outcome == CycleTick::Outcome::Ok && tick.reversalCount == 1,
                            tick.failedStep, t};
         }},
    };
    return ops;
}

enum class Fault {
    Drop,             // the reply never comes
    Late,             // it comes after its read gave up
    BadSum,           // wrong checksum
    WrongId,          // from another ID
    BadLen,           // wrong length
    Refused,          // a valid reply whose error byte says the servo refused
    UnplugAtRequest,  // the adapter is gone before the request goes out
    UnplugAtReply,    // the adapter is gone before the reply comes in
    Nak,              // the bootloader asks for this block again once
};

const char* Name(Fault f) {
    switch (f) {
        case Fault::Drop:
            return "Drop";
        case Fault::Late:
            return "Late";
        case Fault::BadSum:
            return "BadSum";
        case Fault::WrongId:
            return "WrongId";
        case Fault::BadLen:
            return "BadLen";
        case Fault::Refused:
            return "Refused";
        case Fault::UnplugAtRequest:
            return "UnplugAtRequest";
        case Fault::UnplugAtReply:
            return "UnplugAtReply";
        case Fault::Nak:
            return "Nak";
    }
    return "";
}

// A servo that stands still, so that its registers change only by what the
// operation sends.
sim::SimOptions Standing() {
    sim::SimOptions o;
    o.speed = 0;
    return o;
}

// Counts the reports of a fault-free run as the simulated adapter counts
// them (every feature and every input report), noting for each reply how
// many came before its request and before the reply itself.
struct ReportCounter : LinkObserver {
    static int Reports(std::size_t bytes) { return static_cast<int>((bytes + 7) / 8); }
    void OnSent(std::span<const std::uint8_t> packet) override {
        lastRequestAt = count;
        count += Reports(packet.size());
    }
    void OnReceived(std::span<const std::uint8_t> packet) override {
        beforeRequest.push_back(lastRequestAt);
        beforeReply.push_back(count);
        count += Reports(packet.size());
    }
    void OnFailed(LinkError) override {}

    int count = 0;
    int lastRequestAt = 0;
    std::vector<int> beforeRequest, beforeReply;
};

struct CleanRun {
    Outcome outcome;
    std::array<std::uint8_t, sim::SimServo::kRegisters> registers;
    std::vector<std::uint8_t> firmware;
    std::size_t replies = 0;
    ReportCounter reports;
};

CleanRun RunClean(const Operation& op) {
    CleanRun clean;
    SimLink s(Standing());
    s.link->SetObserver(&clean.reports);
    clean.outcome = op.run(s);
    s.link->SetObserver(nullptr);
    clean.registers = s.sim->ServoSnapshot().Registers();
    clean.firmware = s.sim->ServoSnapshot().Firmware();
    clean.replies = s.sim->Replies().size();
    return clean;
}

TEST(FaultTable, EachOperationTakesOneReplyPerStepWhenNothingGoesWrong) {
    for (const Operation& op : Operations()) {
        const CleanRun clean = RunClean(op);
        EXPECT_TRUE(clean.outcome.ok) << op.name << ": " << clean.outcome.step;
        EXPECT_EQ(clean.replies, op.steps.size()) << op.name;
        EXPECT_EQ(clean.reports.beforeReply.size(), op.steps.size()) << op.name;
    }
}

struct Cell {
    std::size_t op;
    Fault fault;
    int reply;  // from 1
};

void PrintTo(const Cell& c, std::ostream* os) {
    *os << Operations()[c.op].name << " " << Name(c.fault) << " at reply " << c.reply;
}

std::vector<Cell> Cells() {
    std::vector<Cell> cells;
    for (std::size_t op = 0; op < Operations().size(); ++op) {
        const auto& steps = Operations()[op].steps;
        for (const Fault f :
             {Fault::Drop, Fault::Late, Fault::BadSum, Fault::WrongId, Fault::BadLen,
              Fault::Refused, Fault::UnplugAtRequest, Fault::UnplugAtReply, Fault::Nak})
            for (int k = 1; k <= static_cast<int>(steps.size()); ++k)
                if (f != Fault::Nak || steps[static_cast<std::size_t>(k - 1)].starts_with("block "))
                    cells.push_back({op, f, k});
    }
    return cells;
}

class FaultTable : public ::testing::TestWithParam<Cell> {};

TEST_P(FaultTable, NoFailureIsReportedAsSuccessAndTheServoIsIntact) {
    const Cell cell = GetParam();
    const Operation& op = Operations()[cell.op];
    const CleanRun clean = RunClean(op);
    ASSERT_TRUE(clean.outcome.ok);
    const auto k = static_cast<std::size_t>(cell.reply - 1);

    sim::SimOptions o = Standing();
    switch (cell.fault) {
        case Fault::Drop:
            o.dropReply = cell.reply;
            break;
        case Fault::Late:
            o.lateReply = cell.reply;
            break;
        case Fault::BadSum:
            o.badSumReply = cell.reply;
            break;
        case Fault::WrongId:
            o.wrongIdReply = cell.reply;
            break;
        case Fault::BadLen:
            o.badLenReply = cell.reply;
            break;
        case Fault::Refused:
            o.refuseReply = cell.reply;
            break;
        case Fault::UnplugAtRequest:
            o.unplugAfter = clean.reports.beforeRequest[k];
            break;
        case Fault::UnplugAtReply:
            o.unplugAfter = clean.reports.beforeReply[k];
            break;
        case Fault::Nak:
            o.nakBlock = std::stoi(op.steps[k].substr(6));
            break;
    }
    // unplug=0 means no unplug: the first request of an operation that
    // starts with it is the one report that cannot be cut off before.
    if (cell.fault == Fault::UnplugAtRequest && o.unplugAfter == 0)
        GTEST_SKIP() << "the operation starts with this request: nothing goes before it";

    // On the command line's link, which takes a refusal for a failure.
    SimLink s(o, true, ServoRefusal::Failure);
    const auto before = s.sim->ServoSnapshot().Registers();
    const Outcome got = op.run(s);

    if (got.ok) {
        // Success only where it really happened: the servo holds what a
        // run without the fault leaves, and what was read is what it holds.
        EXPECT_EQ(s.sim->ServoSnapshot().Registers(), clean.registers);
        EXPECT_EQ(s.sim->ServoSnapshot().Firmware(), clean.firmware);
        EXPECT_EQ(got.table.bytes, clean.outcome.table.bytes);
        EXPECT_TRUE(cell.fault == Fault::WrongId || cell.fault == Fault::Nak)
            << "only a reply the operation takes from any ID, or a block asked for again, may "
               "pass";
        return;
    }
    // The step it names is the one the fault hit, or a later one when the
    // hit reply was taken (a broadcast ping answered by another ID).
    const auto named =
        std::find(op.steps.begin() + static_cast<std::ptrdiff_t>(k), op.steps.end(), got.step);
    EXPECT_NE(named, op.steps.end()) << "named step: '" << got.step << "'";
    if (cell.fault != Fault::WrongId) {
        EXPECT_EQ(got.step, op.steps[k]);
    }

    // Position, speed and load are measurements of the moment, not state.
    const auto after = s.sim->ServoSnapshot().Registers();
    for (std::size_t a = 0; a < after.size(); ++a) {
        if (a >= reg::PresentPosition && a < reg::PresentTorque + 2u) continue;
        EXPECT_TRUE(after[a] == before[a] || after[a] == clean.registers[a])
            << "register " << a << " holds " << int(after[a]);
    }
    const auto fw = s.sim->ServoSnapshot().Firmware();
    ASSERT_LE(fw.size(), clean.firmware.size());
    EXPECT_TRUE(std::equal(fw.begin(), fw.end(), clean.firmware.begin()))
        << "the firmware received so far is the image's start";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultTable, ::testing::ValuesIn(Cells()),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                             return std::string(Operations()[info.param.op].name) + "_" +
                                    Name(info.param.fault) + "_AtReply" +
                                    std::to_string(info.param.reply);
                         });

}  // namespace
}  // namespace quandor
