#include "motion/position_cycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

#include "ops/identify.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Options;
using testing::Packet;
using testing::SimLink;
using Outcome = CycleTick::Outcome;

// The servo taken for the position page.
ServoTable Identified(SimLink& s) {
    ServoTable t = StartingTable();
    EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    return t;
}

// A servo that stands wherever the test puts it, with the given limits, and
// a cycle started on it.
class StandingServo : public ::testing::Test {
protected:
    void Start(int minLimit, int maxLimit) {
        s.sim->WithServo([&](sim::SimServo& servo) {
            servo.SetWord(reg::MinAngle, static_cast<std::int16_t>(minLimit));
            servo.SetWord(reg::MaxAngle, static_cast<std::int16_t>(maxLimit));
        });
        ASSERT_EQ(StartCycle(*s.link, t).result, CycleStart::Ok);
        cycle.Begin();
        s.sim->ClearLog();
    }
    void Place(int position) {
        s.sim->WithServo([&](sim::SimServo& servo) {
            const auto regs = servo.Registers();
            std::vector<std::uint8_t> bytes(regs.begin(), regs.end());
            const auto word =
                ToServoOrder(static_cast<std::int16_t>(position), servo.HighByteFirst());
            bytes[reg::PresentPosition] = word[0];
            bytes[reg::PresentPosition + 1] = word[1];
            servo.SetRegisters(bytes);
        });
    }
    CycleTick TickAt(int position) {
        Place(position);
        return cycle.Tick(*s.link, t);
    }
    // The goals the cycle sent since the last look.
    std::vector<int> GoalsSent() {
        std::vector<int> goals;
        for (const Bytes& p : s.sim->Received())
            if (p[4] == INST_WRITE && p[5] == reg::GoalPosition) goals.push_back(p[6] | p[7] << 8);
        s.sim->ClearLog();
        return goals;
    }

    SimLink s{Options([](auto& o) { o.speed = 0; })};
    ServoTable t = Identified(s);
    PositionCycle cycle;
};

TEST_F(StandingServo, StartReadsTheLimitsSwitchesTorqueOnAndSendsTheMinimum) {
    s.sim->WithServo([&](sim::SimServo& servo) { servo.SetReg(reg::TorqueEnable, 0); });
    s.sim->ClearLog();
    Start(300, 700);
    EXPECT_EQ(LimitsOf(t).minimum, 300);
    EXPECT_EQ(LimitsOf(t).maximum, 700);
    EXPECT_EQ(s.sim->ServoSnapshot().Reg(reg::TorqueEnable), 1);
    EXPECT_EQ(s.sim->ServoSnapshot().Word(reg::GoalPosition), 300);
}

struct ArrivalCase {
    const char* name;
    int minLimit;
    int maxLimit;
    std::vector<int> positions;  // one tick at each
    std::vector<int> goals;      // every goal sent, in order
    int legFlags;
    friend void PrintTo(const ArrivalCase& c, std::ostream* os) { *os << c.name; }
};

class Arrival : public StandingServo, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(Arrival, ReversesOnceForEachArrival) {
    const ArrivalCase& c = GetParam();
    Start(c.minLimit, c.maxLimit);
    for (int position : c.positions) ASSERT_EQ(TickAt(position).outcome, Outcome::Ok);
    EXPECT_EQ(GoalsSent(), c.goals);
    EXPECT_EQ(cycle.LegFlags(), c.legFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, Arrival,
    ::testing::Values(
        ArrivalCase{"MinimumPlusFiveArrives", 300, 700, {305}, {700}, 1},
        ArrivalCase{"MinimumPlusSixDoesNot", 300, 700, {306}, {}, 0},
        ArrivalCase{"AnywhereBelowTheMinimumArrives", 300, 700, {12}, {700}, 1},
        ArrivalCase{"MaximumMinusFiveArrives", 300, 700, {300, 695}, {700, 300}, 2},
        ArrivalCase{"MaximumMinusSixDoesNot", 300, 700, {300, 694}, {700}, 1},
        ArrivalCase{"EachArrivalCountsOnce", 300, 700, {300, 300, 500, 700, 700}, {700, 300}, 2},
        ArrivalCase{"BackAndForth", 300, 700, {300, 700, 300, 700}, {700, 300, 700, 300}, 2},
        // Both windows hold: minimum first, the servo ends up sent to the
        // minimum, and it happens again at every tick it stays there.
        ArrivalCase{
            "LimitsTenApartReverseTwicePerTick", 500, 510, {505, 505}, {510, 500, 510, 500}, 2},
        ArrivalCase{"ReversedLimitsReverseTwicePerTick", 600, 400, {500}, {400, 600}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandingServo, TheZeroTickReversalLeavesTheFiguresOfTheTraverseBefore) {
    Start(500, 510);
    ASSERT_EQ(TickAt(505).reversalCount, 2);  // the run's first arrivals: not timed
    const CycleTick tick = TickAt(505);
    ASSERT_EQ(tick.reversalCount, 2);
    EXPECT_TRUE(tick.reversals[0].atMinimum);
    EXPECT_TRUE(tick.reversals[0].figuresMeasured);
    EXPECT_EQ(tick.reversals[1].ticks, 0);
    EXPECT_FALSE(tick.reversals[1].figuresMeasured);
    // One tick over 10 units: 0.02 s / 2.1505 degrees * 60.
    EXPECT_NEAR(tick.figures.secPer60, 0.558, 1e-3);
    EXPECT_EQ(tick.figures.rpm, 17);
    EXPECT_EQ(tick.figures.secPer60, cycle.Figures().secPer60);
}

// The servo stands at the centre when START is pressed: its way to the
// minimum is half the span, and timing it by the whole span halved the
// seconds and doubled the rpm shown.
TEST_F(StandingServo, TheFirstArrivalAfterStartIsNotTimedAndKeepsTheFiguresShown) {
    Start(0, 1023);
    ASSERT_EQ(TickAt(0).reversalCount, 1);
    for (int i = 0; i < 49; ++i) ASSERT_EQ(TickAt(500).reversalCount, 0);
    ASSERT_EQ(TickAt(1023).reversalCount, 1);
    const SpeedFigures full = cycle.Figures();
    ASSERT_EQ(full.rpm, 36);

    Start(0, 1023);  // a new run from the middle of the travel
    for (int i = 0; i < 24; ++i) ASSERT_EQ(TickAt(512).reversalCount, 0);
    const CycleTick first = TickAt(0);
    ASSERT_EQ(first.reversalCount, 1);
    EXPECT_FALSE(first.reversals[0].fullTraverse);
    EXPECT_FALSE(first.reversals[0].figuresMeasured);
    EXPECT_EQ(first.figures.rpm, full.rpm) << "the last full traverse's figures stay";
    EXPECT_EQ(first.figures.secPer60, full.secPer60);

    for (int i = 0; i < 49; ++i) ASSERT_EQ(TickAt(500).reversalCount, 0);
    const CycleTick second = TickAt(1023);
    EXPECT_TRUE(second.reversals[0].fullTraverse);
    EXPECT_TRUE(second.reversals[0].figuresMeasured);
    EXPECT_EQ(second.figures.rpm, 36);
}

TEST_F(StandingServo, FiftyTicksOverTheFullTravelGiveTheFigures) {
    Start(0, 1023);
    ASSERT_EQ(TickAt(0).reversalCount, 1);
    for (int i = 0; i < 49; ++i) ASSERT_EQ(TickAt(500).reversalCount, 0);
    const CycleTick tick = TickAt(1023);
    ASSERT_EQ(tick.reversalCount, 1);
    EXPECT_EQ(tick.reversals[0].ticks, 50);
    EXPECT_NEAR(tick.figures.secPer60, 0.2727, 1e-4);
    EXPECT_EQ(tick.figures.rpm, 36);
    EXPECT_EQ(cycle.Ticks(), 0);
}

TEST_F(StandingServo, SkippedPeriodsCountAsTime) {
    Start(0, 1023);
    ASSERT_EQ(TickAt(0).outcome, CycleTick::Outcome::Ok);
    Place(1023);
    const CycleTick tick = cycle.Tick(*s.link, t, 50);
    ASSERT_EQ(tick.reversalCount, 1);
    EXPECT_EQ(tick.figures.rpm, 36);
}

TEST_F(StandingServo, TheFiguresSurviveANewRun) {
    Start(0, 1023);
    ASSERT_EQ(TickAt(0).outcome, CycleTick::Outcome::Ok);
    Place(1023);
    ASSERT_EQ(cycle.Tick(*s.link, t, 50).reversalCount, 1);
    Start(0, 1023);
    EXPECT_EQ(cycle.Figures().rpm, 36);
    EXPECT_EQ(cycle.LegFlags(), 0);
    EXPECT_EQ(cycle.Ticks(), 0);
}

TEST_F(StandingServo, AStopRequestedBeforeAReversalSendsNoGoal) {
    Start(300, 700);
    std::stop_source stop;
    stop.request_stop();
    Place(300);
    EXPECT_EQ(cycle.Tick(*s.link, t, 1, stop.get_token()).outcome, Outcome::Stopped);
    EXPECT_EQ(GoalsSent(), std::vector<int>{});
}

// Where the servo stands for so many ticks (each of so many periods).
struct Standing {
    int position;
    int ticks;
    int periods = 1;
};

struct StallCase {
    const char* name;
    std::vector<Standing> steps;
    std::optional<Stall> stall;  // on the last tick
    friend void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }
};

class Stalling : public StandingServo, public ::testing::WithParamInterface<StallCase> {};

// The limits are 300 and 700, and the first leg goes to the minimum.
TEST_P(Stalling, IsToldOnceTheServoGetsNoCloserForThreeSeconds) {
    const StallCase& c = GetParam();
    Start(300, 700);
    CycleTick tick;
    for (const Standing& step : c.steps) {
        Place(step.position);
        for (int i = 0; i < step.ticks; ++i) {
            tick = cycle.Tick(*s.link, t, step.periods);
            ASSERT_EQ(tick.outcome, Outcome::Ok);
        }
    }
    ASSERT_EQ(tick.stall.has_value(), c.stall.has_value());
    if (!c.stall) return;
    EXPECT_EQ(tick.stall->towardMaximum, c.stall->towardMaximum);
    EXPECT_EQ(tick.stall->limit, c.stall->limit);
    EXPECT_EQ(tick.stall->position, c.stall->position);
    EXPECT_EQ(tick.stall->ticks, c.stall->ticks);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, Stalling,
    ::testing::Values(
        // The first tick marks where the leg stands; time counts from there.
        StallCase{"StandingStillForJustUnderThreeSeconds", {{500, 150}}, std::nullopt},
        StallCase{"StandingStillForThreeSeconds", {{500, 151}}, Stall{false, 300, 500, 150}},
        StallCase{"SkippedPeriodsCount", {{500, 1}, {500, 1, 150}}, Stall{false, 300, 500, 150}},
        // Five units closer is progress, however slowly it comes.
        StallCase{"CreepingFiveUnitsAtATime",
                  {{500, 150}, {495, 150}, {490, 150}, {485, 150}},
                  std::nullopt},
        StallCase{"HuntingOnTheSpot",
                  {{500, 1}, {496, 75}, {500, 75}, {496, 1}},
                  Stall{false, 300, 496, 151}},
        StallCase{"MovingAway", {{500, 1}, {600, 150}}, Stall{false, 300, 600, 150}},
        StallCase{"ProgressEndsAStall", {{500, 151}, {495, 1}}, std::nullopt},
        // Each arrival starts a new leg, toward the other limit.
        StallCase{"AReversalStartsTheCountAgain", {{500, 150}, {300, 150}}, std::nullopt},
        StallCase{"TheNextLegStalls", {{500, 150}, {300, 151}}, Stall{true, 700, 300, 150}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StallText, NamesTheLimitWhereTheServoStandsAndHowLong) {
    EXPECT_EQ(Describe(Stall{true, 811, 700, 150}),
              "The servo made no progress toward the maximum limit 811 for 3.0 s and stands at "
              "700");
}

struct StartFailure {
    const char* name;
    int droppedReply;  // counted from the first reply after identification
    CycleStart result;
    friend void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }
};

class StartFails : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFails, AtTheFirstFailedStep) {
    const StartFailure& c = GetParam();
    // Identification takes six replies: ping, read and four writes.
    SimLink s(Options([&](auto& o) { o.dropReply = 6 + c.droppedReply; }));
    ServoTable t = Identified(s);
    s.sim->ClearLog();
    EXPECT_EQ(StartCycle(*s.link, t).result, c.result);
    EXPECT_STREQ(MessageFor(c.result),
                 c.result == CycleStart::LimitsNotRead ? "Read Servo Fail!" : "Write Servo Fail!");
    EXPECT_EQ(s.sim->Received().size(), static_cast<std::size_t>(c.droppedReply));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, StartFails,
    ::testing::Values(StartFailure{"MinimumLimit", 1, CycleStart::LimitsNotRead},
                      StartFailure{"MaximumLimit", 2, CycleStart::LimitsNotRead},
                      StartFailure{"Torque", 3, CycleStart::TorqueNotSet},
                      StartFailure{"FirstGoal", 4, CycleStart::GoalNotWritten}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CycleTickFailure, AFailedReadOrGoalWriteEndsTheTick) {
    for (int dropped : {1, 2}) {  // the status read; the goal write of a reversal
        SimLink s(Options([&](auto& o) {
            o.speed = 0;
            o.dropReply = 6 + 4 + dropped;
        }));
        ServoTable t = Identified(s);
        s.sim->WithServo([&](sim::SimServo& servo) {
            servo.SetWord(reg::MinAngle, 600);
        });  // the servo at 512 is already there
        ASSERT_EQ(StartCycle(*s.link, t).result, CycleStart::Ok);
        PositionCycle cycle;
        cycle.Begin();
        const CycleTick tick = cycle.Tick(*s.link, t);
        EXPECT_EQ(tick.outcome, Outcome::Failed) << "dropped reply " << dropped;
        EXPECT_STREQ(MessageFor(tick.outcome), "Connect Servo Fail!");
    }
}

// The servo really moving, its clock advanced one tick at a time and by
// nothing else: with the simulator's defaults (limits 211 and 811, 1000 units
// a second) a traverse takes 30 ticks.
TEST(MovingServo, TraversesTakeThirtyTicksWithTheDefaults) {
    SimLink s;
    s.sim->Clock().Freeze();
    ServoTable t = Identified(s);
    ASSERT_EQ(StartCycle(*s.link, t).result, CycleStart::Ok);
    PositionCycle cycle;
    cycle.Begin();
    std::vector<Reversal> reversals;
    for (int i = 0; i < 200 && reversals.size() < 4; ++i) {
        s.sim->Clock().Skip(20ms);
        const CycleTick tick = cycle.Tick(*s.link, t);
        ASSERT_EQ(tick.outcome, Outcome::Ok);
        for (int r = 0; r < tick.reversalCount; ++r)
            reversals.push_back(tick.reversals[static_cast<std::size_t>(r)]);
    }
    ASSERT_EQ(reversals.size(), 4u);
    EXPECT_TRUE(reversals[0].atMinimum);
    EXPECT_FALSE(reversals[1].atMinimum);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(reversals[i].ticks, 30, 1) << i;
    EXPECT_NEAR(cycle.Figures().secPer60, 0.28, 0.01);
    EXPECT_NEAR(cycle.Figures().rpm, 35, 1);
}

// Defaults but for a stop at 700, short of the maximum limit 811: the
// first reversal comes, then the servo stops at 700 and the stall shows
// three seconds later, on every tick from then on, while the cycle goes on
// sending nothing more.
TEST(MovingServo, ALimitBeyondItsReachStallsThreeSecondsAfterItStops) {
    SimLink s(Options([](auto& o) { o.reachMax = 700; }));
    s.sim->Clock().Freeze();
    ServoTable t = Identified(s);
    ASSERT_EQ(StartCycle(*s.link, t).result, CycleStart::Ok);
    PositionCycle cycle;
    cycle.Begin();
    int reversals = 0, reversedAt = 0, stalledAt = 0;
    for (int i = 1; i <= 400; ++i) {
        s.sim->Clock().Skip(20ms);
        const CycleTick tick = cycle.Tick(*s.link, t);
        ASSERT_EQ(tick.outcome, Outcome::Ok);
        if (tick.reversalCount) reversals += tick.reversalCount, reversedAt = i;
        if (!tick.stall) {
            ASSERT_EQ(stalledAt, 0) << "the stall went at tick " << i;
            continue;
        }
        if (!stalledAt) {
            stalledAt = i;
            EXPECT_TRUE(tick.stall->towardMaximum);
            EXPECT_EQ(tick.stall->limit, 811);
            EXPECT_EQ(tick.stall->position, 700);
            EXPECT_EQ(tick.stall->ticks, kStallTicks);
            s.sim->ClearLog();
        }
    }
    EXPECT_EQ(reversals, 1);
    // From 211 to 700 at 1000 units a second takes some 25 ticks.
    EXPECT_NEAR(stalledAt - reversedAt, 25 + kStallTicks, 2);
    for (const Bytes& p : s.sim->Received()) EXPECT_NE(p[4], INST_WRITE) << "no goal after it";
}

}  // namespace
}  // namespace quandor
