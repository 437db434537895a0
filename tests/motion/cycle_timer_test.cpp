/*
 * Checks CycleTimer, which calls a tick function once a period on a thread of its own until the
 * function returns false or Stop is called. The function gets the number of periods since the last
 * tick and a stop token; a second, optional function hears of a tick that failed. The tests follow
 * the thread through atomics and promises, and read plain data only after Stop has joined it.
 */
#include "motion/cycle_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>
#include <vector>

namespace quandor {
namespace {

using namespace std::chrono_literals;

// Short periods keep these quick; nothing here depends on how punctual the
// machine is, only on order.
constexpr auto kPeriod = 2ms;

TEST(CycleTimer, TicksOneAtATimeOnItsOwnThread) {
    CycleTimer timer(kPeriod);
    std::atomic<int> inTick{0}, overlaps{0}, ticks{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    std::promise<void> enough;
    ASSERT_TRUE(timer.Start([&](int, std::stop_token) {
        // A count other than zero on entry means another tick is still inside. The sleep below
        // keeps each tick open for half a period to give an overlap the chance to show.
        if (inTick.fetch_add(1) != 0) ++overlaps;
        if (std::this_thread::get_id() == caller) onCaller = true;
        std::this_thread::sleep_for(kPeriod / 2);
        // Compared for equality because a promise can be set only once, and ticks go on past the
        // 20th until Stop.
        if (++ticks == 20) enough.set_value();
        inTick.fetch_sub(1);
        return true;
    }));
    EXPECT_TRUE(timer.Active());
    enough.get_future().wait();
    timer.Stop();
    EXPECT_FALSE(timer.Active());
    const int after = ticks;
    std::this_thread::sleep_for(5 * kPeriod);
    EXPECT_EQ(ticks, after) << "no tick after Stop returned";
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(onCaller);
}

TEST(CycleTimer, AnOverrunSkipsPeriodsAndCountsThem) {
    CycleTimer timer(kPeriod);
    std::vector<int> periods;  // only the timer's thread writes, until Stop
    std::promise<void> done;
    ASSERT_TRUE(timer.Start([&](int p, std::stop_token) {
        periods.push_back(p);
        // With deadlines every 2 ms, a first tick at 2 lasts until at least 8, past 4, 6 and 8, so
        // the next is due at 10, four periods on. A slow machine can only add to that.
        if (periods.size() == 1) std::this_thread::sleep_for(3 * kPeriod);
        if (periods.size() == 2) done.set_value();
        return periods.size() < 2;
    }));
    done.get_future().wait();
    timer.Stop();
    ASSERT_EQ(periods.size(), 2u);
    EXPECT_EQ(periods[0], 1);
    // The first tick began at or after its deadline and ran three periods,
    // so three deadlines passed while it ran.
    EXPECT_GE(periods[1], 4);
}

// The third tick returns false, which ends the loop and calls the failure function on the timer's
// thread.
TEST(CycleTimer, AFailedTickEndsTheLoopAndReportsOnce) {
    CycleTimer timer(kPeriod);
    std::atomic<int> ticks{0}, failures{0};
    std::promise<std::thread::id> failedOn;
    ASSERT_TRUE(timer.Start([&](int, std::stop_token) { return ++ticks < 3; },
                            [&] {
                                ++failures;
                                failedOn.set_value(std::this_thread::get_id());
                            }));
    EXPECT_NE(failedOn.get_future().get(), std::this_thread::get_id());
    // Leaves time for a fourth tick or a second report to show itself.
    std::this_thread::sleep_for(5 * kPeriod);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(failures, 1);
    // Ending by failure does not clear the active state; the owner still has to call Stop.
    EXPECT_TRUE(timer.Active()) << "the thread waits to be joined";
    timer.Stop();
    EXPECT_FALSE(timer.Active());
}

TEST(CycleTimer, StopWaitsForTheTickInProgressAndReportsNoFailure) {
    CycleTimer timer(kPeriod);
    std::atomic<bool> inside{false}, finished{false};
    std::atomic<int> failures{0};
    ASSERT_TRUE(timer.Start(
        [&](int, std::stop_token stop) {
            inside = true;
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            finished = true;
            // The same false that counts as a failure elsewhere must not be reported here, because
            // the stop was asked for first.
            return false;  // what an exchange cut short would say
        },
        [&] { ++failures; }));
    while (!inside) std::this_thread::sleep_for(1ms);
    // Called only once the tick is known to be running. It requests the stop, which lets the
    // tick's loop end, and returns after the tick has.
    timer.Stop();
    EXPECT_TRUE(finished);
    EXPECT_EQ(failures, 0);
}

TEST(CycleTimer, RefusesASecondRunAndSurvivesAThreadThatCannotStart) {
    CycleTimer timer(kPeriod);
    ASSERT_TRUE(timer.Start([](int, std::stop_token) { return true; }));
    EXPECT_FALSE(timer.Start([](int, std::stop_token) { return true; }));
    timer.Stop();

    // Stands in for the system refusing a new thread, which the standard library reports by
    // throwing system_error. Start has to turn that into false and leave the timer inactive.
    timer.SetLauncher([](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    std::atomic<int> ticks{0};
    EXPECT_FALSE(timer.Start([&](int, std::stop_token) { return ++ticks > 0; }));
    EXPECT_FALSE(timer.Active());
    timer.Stop();  // nothing to stop
    EXPECT_EQ(ticks, 0);
}

TEST(CycleTimer, DestructionEndsARun) {
    // Outside the block, so that it outlives the timer whose thread counts in it.
    std::atomic<int> ticks{0};
    {
        CycleTimer timer(kPeriod);
        ASSERT_TRUE(timer.Start([&](int, std::stop_token) { return ++ticks > 0; }));
        while (ticks < 2) std::this_thread::sleep_for(1ms);
    }
    const int after = ticks;
    std::this_thread::sleep_for(5 * kPeriod);
    EXPECT_EQ(ticks, after);
}

}  // namespace
}  // namespace quandor
