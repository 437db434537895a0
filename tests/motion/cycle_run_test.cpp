/*
 * Checks RunCycle, which starts a position cycle and then ticks it once a period until a hook, a
 * stop or a failed exchange ends it. Most tests point its clock hooks at the simulator's frozen
 * clock: a sleep moves that clock, and the servo model and the recorded times follow it. Packets
 * are counted from a log cleared after identification, so the counts cover the run alone. The last
 * test leaves the clock hooks unset and runs in real time on a second thread.
 */
#include "motion/cycle_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "motion/tick.h"
#include "ops/identify.h"
#include "support/patience.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

using namespace std::chrono_literals;
using testing::Options;
using testing::SimLink;
using time_point = CycleClock::clock::time_point;

// A servo found on a simulated adapter whose clock moves only when the run
// sleeps or a test skips time, so that nothing here waits real time and the
// motion model sees exactly the time the run kept.
class VirtualRun : public ::testing::Test {
protected:
    // Speed 0 leaves the servo standing at 512, between the default limits, so ticks bring no
    // reversals unless a test asks for movement.
    explicit VirtualRun(int speed = 0) : s(Options([&](auto& o) { o.speed = speed; })) {
        s.sim->Clock().Freeze();
        EXPECT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
        s.sim->ClearLog();
        hooks.clock.now = [this] { return s.sim->Clock().Now(); };
        hooks.clock.sleepUntil = [this](time_point until) {
            // Noted before the clock moves; afterwards the difference would be zero.
            sleeps.push_back(until - s.sim->Clock().Now());
            s.sim->Clock().SleepUntil(until);
            // Called once the time has passed but before the run regains control, so a stop asked
            // here is found on waking.
            if (onSleep) onSleep();
        };
        hooks.onStarted = [this](const AngleLimits&) { startedAt = s.sim->Clock().Now(); };
        hooks.onTick = [this](const CycleTick& tick, int periods) {
            // Recorded before onTick is called, so a test's onTick already finds the current tick
            // at the back of the list, and time it skips shows only in the next entry.
            ticks.push_back({tick, periods, s.sim->Clock().Now() - startedAt});
            return !onTick || onTick();
        };
    }
    // Returns only when the run has ended. With no onTick set the hook keeps answering true, so a
    // test has to set onTick or arrange a stop beforehand.
    CycleRunResult Run() { return RunCycle(*s.link, t, cycle, stop.get_token(), hooks); }
    std::size_t Sent() const { return s.sim->Received().size(); }

    struct Seen {
        CycleTick tick;
        int periods;
        std::chrono::nanoseconds at;  // since the start
    };

    SimLink s;
    ServoTable t = StartingTable();
    PositionCycle cycle;
    std::stop_source stop;
    CycleRunHooks hooks;
    // Set by the onStarted hook. A test that replaces the hook leaves it at zero, and the times in
    // ticks then mean nothing.
    time_point startedAt{};
    std::vector<std::chrono::nanoseconds> sleeps;
    std::vector<Seen> ticks;
    std::function<void()> onSleep;  // after each sleep
    std::function<bool()> onTick;   // after each tick that went well; false ends the run
};

// How long one tick overran, and what the tick after it must show.
struct PacingCase {
    const char* name;
    std::chrono::milliseconds overrun;  // how long the second tick took
    int periods;                        // the third tick's
    std::chrono::milliseconds at;       // when the third tick ran
    friend void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }
};

class Pacing : public VirtualRun, public ::testing::WithParamInterface<PacingCase> {};

// Deadlines stay on the 20 ms grid counted from the start, however long a tick takes. The next
// tick runs at the first deadline still ahead, and periods tells how many grid steps lie between
// it and the tick before.
TEST_P(Pacing, TicksEveryPeriodAndCountsThoseAnOverrunSkipped) {
    const PacingCase& c = GetParam();
    onTick = [&] {
        // The second tick ran at 40 ms. Skipping time inside its hook makes that tick seem to last
        // as long as the overrun.
        if (ticks.size() == 2) s.sim->Clock().Skip(c.overrun);
        return ticks.size() < 3;
    };
    const CycleRunResult r = Run();
    EXPECT_EQ(r.end, CycleEnd::Finished);
    EXPECT_EQ(r.ticks, 3);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].periods, 1);
    EXPECT_EQ(ticks[0].at, 20ms);
    EXPECT_EQ(ticks[1].periods, 1);
    EXPECT_EQ(ticks[1].at, 40ms);
    EXPECT_EQ(ticks[2].periods, c.periods);
    EXPECT_EQ(ticks[2].at, c.at);
    // After an overrun the run sleeps only to the next deadline: with 70 ms it is 110 ms when the
    // tick ends, and the sleep is 10 ms, to 120. A sleep of zero or of more than a period would
    // mean the grid was lost.
    for (auto slept : sleeps) {
        EXPECT_GT(slept, 0ms);
        EXPECT_LE(slept, kTick);
    }
}

// From 40 ms on: 19 ms ends at 59, so 60 is still ahead and one period passes. 20 ms ends exactly
// at 60, which counts as missed, so the tick comes at 80 with two. 70 ms ends at 110, past 60, 80
// and 100, so it comes at 120 with four.
INSTANTIATE_TEST_SUITE_P(Overruns, Pacing,
                         ::testing::Values(PacingCase{"None", 0ms, 1, 60ms},
                                           PacingCase{"ShortOfADeadline", 19ms, 1, 60ms},
                                           // A period that begins as the tick ends began during it.
                                           PacingCase{"ToADeadline", 20ms, 2, 80ms},
                                           PacingCase{"ThreeAndAHalfPeriods", 70ms, 4, 120ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A sleep that wakes early (as a sleep may) is slept again for the rest, and
// the stop is looked at after every slice.
TEST_F(VirtualRun, APauseThatWakesEarlySleepsForTheRest) {
    // Replaces the fixture's hook with one that moves at most 5 ms at a time. Two pauses of 20 ms
    // then take eight calls, and periods must stay 1, because a slice is not a period.
    hooks.clock.sleepUntil = [this](time_point until) {
        sleeps.push_back(until - s.sim->Clock().Now());
        s.sim->Clock().SleepUntil(std::min(until, s.sim->Clock().Now() + 5ms));
    };
    onTick = [&] { return ticks.size() < 2; };
    ASSERT_EQ(Run().end, CycleEnd::Finished);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1].at, 40ms);
    EXPECT_EQ(ticks[1].periods, 1);
    EXPECT_EQ(sleeps.size(), 8u) << "four slices of 5 ms per pause";
}

enum class StopWhere { BeforeTheStart, InThePause, AfterATick };

struct StopCase {
    const char* name;
    StopWhere where;
    bool byToken;  // else by stopAsked, as a signal handler's flag
    int ticks;     // run before it ended
    friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};

class Stopping : public VirtualRun, public ::testing::WithParamInterface<StopCase> {};

// Asks for the stop at one of three moments and notes how many sleeps and packets there were by
// then. Equal counts after the run prove that nothing followed.
TEST_P(Stopping, EndsTheRunAtTheNextLookWithoutAnotherTickOrPause) {
    const StopCase& c = GetParam();
    bool asked = false;
    const auto ask = [&] {
        if (c.byToken) stop.request_stop();
        asked = true;
    };
    // Answers true only in the flag cases, so each case tests one way of stopping and the other
    // cannot hide its failure.
    hooks.stopAsked = [&] { return !c.byToken && asked; };
    std::size_t sleepsWhenAsked = 0, sentWhenAsked = 0;
    const auto askNoting = [&] {
        ask();
        sleepsWhenAsked = sleeps.size();
        sentWhenAsked = Sent();
    };
    if (c.where == StopWhere::BeforeTheStart) askNoting();
    if (c.where == StopWhere::InThePause)
        onSleep = [&] {
            // The first sleep after the second tick. Without the check of asked, a further sleep
            // would note the counts again and so hide the very pause the test looks for.
            if (ticks.size() == 2 && !asked) askNoting();
        };
    if (c.where == StopWhere::AfterATick)
        onTick = [&] {
            if (ticks.size() == 2) askNoting();
            // Keeps answering true, since false would end the run as Finished and not as Stopped.
            return true;
        };
    bool started = false;
    hooks.onStarted = [&](const AngleLimits&) { started = true; };

    const CycleRunResult r = Run();
    EXPECT_EQ(r.end, CycleEnd::Stopped);
    EXPECT_EQ(r.ticks, c.ticks);
    EXPECT_EQ(ticks.size(), static_cast<std::size_t>(c.ticks));
    EXPECT_EQ(sleeps.size(), sleepsWhenAsked) << "no pause after the stop";
    EXPECT_EQ(Sent(), sentWhenAsked) << "nothing sent after the stop";
    // A stop asked beforehand also keeps the start from happening: no limits are read and no
    // torque or goal is written.
    EXPECT_EQ(started, c.where != StopWhere::BeforeTheStart);
}

INSTANTIATE_TEST_SUITE_P(
    Where, Stopping,
    ::testing::Values(StopCase{"TokenBeforeTheStart", StopWhere::BeforeTheStart, true, 0},
                      StopCase{"TokenInThePause", StopWhere::InThePause, true, 2},
                      StopCase{"TokenAfterATick", StopWhere::AfterATick, true, 2},
                      StopCase{"FlagBeforeTheStart", StopWhere::BeforeTheStart, false, 0},
                      StopCase{"FlagInThePause", StopWhere::InThePause, false, 2},
                      StopCase{"FlagAfterATick", StopWhere::AfterATick, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Which reply is lost, and how the run must end because of it.
struct FailureCase {
    const char* name;
    int minAngle;      // 600 puts the servo standing at 512 at its minimum
    int droppedReply;  // counted from the first after identification
    CycleEnd end;
    const char* step;
    int ticks;  // run, the failed one included
    friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class Failing : public ::testing::TestWithParam<FailureCase> {};

// The start takes four replies (both limits, the torque, the first goal),
// a tick one, or two when it reverses.
TEST_P(Failing, EndsTheRunWithTheFailedStepAndSendsNothingMore) {
    const FailureCase& c = GetParam();
    SimLink s(Options([&](auto& o) {
        o.speed = 0;
        // The simulator counts replies from the first one ever, so the six of identification are
        // added. Case 7 is then its 13th reply.
        o.dropReply = 6 + c.droppedReply;  // identification takes six
    }));
    s.sim->Clock().Freeze();
    s.sim->WithServo([&](sim::SimServo& servo) {
        servo.SetWord(reg::MinAngle, static_cast<std::int16_t>(c.minAngle));
    });
    ServoTable t = StartingTable();
    ASSERT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    s.sim->ClearLog();
    PositionCycle cycle;
    CycleRunHooks hooks;
    hooks.clock.now = [&] { return s.sim->Clock().Now(); };
    hooks.clock.sleepUntil = [&](time_point until) { s.sim->Clock().SleepUntil(until); };
    int reported = 0;
    // Ends the run after ten good ticks, so a reply that is not dropped where expected fails the
    // test and does not hang it.
    hooks.onTick = [&](const CycleTick&, int) { return ++reported < 10; };

    const CycleRunResult r = RunCycle(*s.link, t, cycle, {}, hooks);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.ticks, c.ticks);
    EXPECT_EQ(reported, c.ticks > 0 ? c.ticks - 1 : 0) << "the failed tick is not reported";
    // The name of the step comes from the start's result if the start failed, and from the failed
    // tick otherwise.
    EXPECT_STREQ(c.end == CycleEnd::StartFailed ? StepOf(r.start.result) : r.failure.failedStep,
                 c.step);
    if (c.end == CycleEnd::TickFailed) {
        EXPECT_EQ(r.failure.outcome, CycleTick::Outcome::Failed);
        EXPECT_FALSE(r.failure.link.Ok());
    }
    // Each request draws one reply, so the request whose reply was lost must be the last one in
    // the log.
    EXPECT_EQ(s.sim->Received().size(), static_cast<std::size_t>(c.droppedReply));
}

// With the minimum at 211 the servo at 512 has not arrived, so each tick needs one reply: four for
// the start and three status reads make 7. With 600 it is already below the minimum, so the first
// tick reads the status (5) and writes the opposite goal (6).
INSTANTIATE_TEST_SUITE_P(
    Steps, Failing,
    ::testing::Values(
        FailureCase{"StartLimits", 211, 1, CycleEnd::StartFailed, "read of the angle limits", 0},
        FailureCase{"StartGoal", 211, 4, CycleEnd::StartFailed, "write of GoalPosition", 0},
        FailureCase{"ThirdStatusRead", 211, 7, CycleEnd::TickFailed, "read of the live status", 3},
        FailureCase{"ReversalGoal", 600, 6, CycleEnd::TickFailed, "write of GoalPosition", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The simulator's defaults (limits 211 and 811, 1000 units a second) and
// the run's own pacing: a traverse takes 30 ticks, each of one period.
class MovingRun : public VirtualRun {
protected:
    MovingRun() : VirtualRun(1000) {}
};

// From 211 to 811 is 600 units, 0.6 s at 1000 units a second, or 30 ticks of 20 ms. That is about
// 129 degrees, a little under 36 rpm.
TEST_F(MovingRun, DrivesTheServoBackAndForthOnTheTimeItKeeps) {
    std::vector<Reversal> reversals;
    onTick = [&] {
        const CycleTick& tick = ticks.back().tick;
        for (int i = 0; i < tick.reversalCount; ++i)
            reversals.push_back(tick.reversals[static_cast<std::size_t>(i)]);
        // The limit of 500 ticks ends the run if the servo stops reversing; the count of reversals
        // then fails the test.
        return reversals.size() < 4 && ticks.size() < 500;
    };
    ASSERT_EQ(Run().end, CycleEnd::Finished);
    ASSERT_EQ(reversals.size(), 4u);
    EXPECT_TRUE(reversals[0].atMinimum);
    EXPECT_FALSE(reversals[1].atMinimum);
    // Skips the first reversal, since the servo starts at 512 and covers only about half the span
    // before it.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_NEAR(reversals[i].ticks, 30, 1) << i;
    for (const Seen& seen : ticks) EXPECT_EQ(seen.periods, 1);
    EXPECT_NEAR(cycle.Figures().rpm, 35, 1);
}

// On the steady clock: the ticks run on the thread that called, and a stop
// asked from another thread ends the run, which then ticks no more.
TEST(SteadyRun, RunsOnTheCallingThreadUntilAnotherThreadStopsIt) {
    SimLink s(Options([](auto& o) { o.speed = 0; }));
    ServoTable t = StartingTable();
    ASSERT_EQ(IdentifyServo(*s.link, t, IdentifyMode::Position).result, IdentifyResult::Ok);
    PositionCycle cycle;
    // Guards ticks and elsewhere, which the runner writes while this thread waits. The result
    // needs no lock, being read only after the join.
    std::mutex mutex;
    std::condition_variable ticked;
    int ticks = 0;
    bool elsewhere = false;
    CycleRunResult result;
    // Declared after everything it captures. If the wait below fails and the test returns early,
    // the jthread's destructor asks for the stop and joins while those variables still exist.
    std::jthread runner([&](std::stop_token stop) {
        CycleRunHooks hooks;
        const auto self = std::this_thread::get_id();
        hooks.onTick = [&](const CycleTick&, int) {
            std::lock_guard lock(mutex);
            ++ticks;
            if (std::this_thread::get_id() != self) elsewhere = true;
            ticked.notify_all();
            return true;
        };
        result = RunCycle(*s.link, t, cycle, stop, hooks);
    });
    {
        // The lock has to be gone before the join: the hook takes the same mutex, and a tick
        // waiting for it would keep the runner from ending.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(ticked.wait_for(lock, std::chrono::milliseconds(testing::kPatienceMs),
                                    [&] { return ticks >= 3; }));
    }
    runner.request_stop();
    runner.join();
    EXPECT_EQ(result.end, CycleEnd::Stopped);
    std::lock_guard lock(mutex);
    EXPECT_EQ(result.ticks, ticks) << "every tick went well and was reported";
    EXPECT_FALSE(elsewhere);
}

}  // namespace
}  // namespace quandor
