#include "link/link_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "link/servo_usb.h"
#include "support/patience.h"
#include "support/sim_link.h"

namespace quandor {
namespace {

// Returns once a stop is requested, checking the token as a job does between
// its exchanges; yielding, not sleeping, between looks, so nothing waits a
// fixed time. Not a std::stop_callback: under mingw-w64's threads removing a
// callback that another thread is running was seen to hang.
void WaitForStop(const std::stop_token& stop) {
    while (!stop.stop_requested()) std::this_thread::yield();
}

// The same with a deadline, for a stop that may never come: false then, and
// the job ends on its own rather than holding the worker for ever.
bool StoppedWithin(const std::stop_token& stop) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(testing::kPatienceMs);
    while (!stop.stop_requested()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A job that holds the worker until the test lets it go.
struct Gate {
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened{open.get_future().share()};
    LinkWorker::Job Job() {
        return [this](std::stop_token) {
            entered.set_value();
            opened.wait();
        };
    }
};

TEST(LinkWorker, RunsJobsOneAtATimeInOrderOffTheCaller) {
    LinkWorker worker;
    std::vector<int> order;  // written by the worker only, read after Wait
    std::atomic<int> inJob{0}, overlaps{0};
    std::atomic<bool> onCaller{false};
    const auto caller = std::this_thread::get_id();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(worker.Post([&, i](std::stop_token) {
            if (inJob.fetch_add(1) != 0) ++overlaps;
            if (std::this_thread::get_id() == caller) onCaller = true;
            order.push_back(i);
            inJob.fetch_sub(1);
        }));
    }
    worker.Wait();
    EXPECT_FALSE(worker.Busy());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(overlaps, 0);
    EXPECT_FALSE(onCaller);
}

// Every job is called once, so whoever waits for a result hears back; a
// cancelled one finds its token stopped and sends nothing.
TEST(LinkWorker, CancelStopsTheRunningJobAndTheWaitingOnes) {
    LinkWorker worker;
    std::promise<void> entered;
    std::promise<bool> stopped;
    std::atomic<int> calledStopped{0}, calledLive{0};
    auto later = [&](std::stop_token stop) {
        ++(stop.stop_requested() ? calledStopped : calledLive);
    };
    std::promise<void> cancelReturned;
    ASSERT_TRUE(worker.Post([&](std::stop_token stop) {
        entered.set_value();
        cancelReturned.get_future().wait();
        stopped.set_value(stop.stop_requested());
    }));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(worker.Post(later));
    entered.get_future().wait();
    worker.Cancel();
    cancelReturned.set_value();
    worker.Wait();
    EXPECT_TRUE(stopped.get_future().get()) << "the running job finds its token stopped";
    EXPECT_EQ(calledStopped, 5);
    EXPECT_EQ(calledLive, 0);
    // The worker takes new jobs after a cancel.
    ASSERT_TRUE(worker.Post(later));
    worker.Wait();
    EXPECT_EQ(calledLive, 1);
}

// The poster keeps the job's stop source: a stop asked through it reaches
// that job alone, and Cancel() reaches it through the same source, so the
// poster sees every stop the job saw.
TEST(LinkWorker, AJobsOwnStopSourceIsTheOneItsTokenHeeds) {
    LinkWorker worker;
    std::stop_source mine;
    std::promise<void> entered;
    std::promise<bool> stopped;
    std::atomic<bool> otherStopped{false};
    ASSERT_TRUE(worker.Post(
        [&](std::stop_token stop) {
            entered.set_value();
            stopped.set_value(StoppedWithin(stop));
        },
        mine));
    ASSERT_TRUE(worker.Post([&](std::stop_token stop) { otherStopped = stop.stop_requested(); }));
    entered.get_future().wait();
    mine.request_stop();
    EXPECT_TRUE(stopped.get_future().get());
    worker.Wait();
    EXPECT_FALSE(otherStopped) << "only the job whose source was asked stops";

    std::stop_source next;
    std::promise<void> nextEntered;
    ASSERT_TRUE(worker.Post(
        [&](std::stop_token stop) {
            nextEntered.set_value();
            (void)StoppedWithin(stop);
        },
        next));
    nextEntered.get_future().wait();
    worker.Cancel();
    worker.Wait();
    EXPECT_TRUE(next.stop_requested()) << "a cancel is seen through the poster's source";
}

TEST(LinkWorker, DestructionStopsEveryJobAndJoins) {
    std::atomic<int> calledStopped{0}, calledLive{0};
    std::atomic<bool> stopSeen{false};
    std::promise<void> entered;
    {
        LinkWorker worker;
        ASSERT_TRUE(worker.Post([&](std::stop_token stop) {
            entered.set_value();
            WaitForStop(stop);
            stopSeen = true;
        }));
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(worker.Post([&](std::stop_token stop) {
                ++(stop.stop_requested() ? calledStopped : calledLive);
            }));
        entered.get_future().wait();
    }
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(calledStopped, 5);
    EXPECT_EQ(calledLive, 0);
}

TEST(LinkWorker, AWorkerWithoutAThreadRefusesJobs) {
    LinkWorker worker([](std::function<void(std::stop_token)>) -> std::jthread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Post([](std::stop_token) {}));
    worker.Wait();  // nothing to wait for
}

// The link and the simulator used from the worker while the test thread
// asks the simulator what it saw: the locks must keep this clean under
// ThreadSanitizer.
TEST(LinkWorker, ExchangesOnTheWorkerWhileTheSimulatorIsInspected) {
    testing::SimLink sl;
    LinkWorker worker;
    std::atomic<int> ok{0};
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(worker.Post([&](std::stop_token) {
            if (sl.link->Ping(1).Ok()) ++ok;
        }));
    // Yields between looks: a loop that takes the locks back at once can
    // keep the worker from them for minutes where waking a thread is slow
    // (under wine on a busy machine).
    while (worker.Busy()) {
        (void)sl.sim->Received().size();
        std::this_thread::yield();
    }
    worker.Wait();
    EXPECT_EQ(ok, 20);
}

}  // namespace
}  // namespace quandor
