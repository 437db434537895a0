#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace quandor {

// The one thread that talks to the servo for the windows.
//
// On the real adapter, a low-speed USB device, a status poll takes about
// 17 ms and a 50-byte read about 57 ms, and a servo that does not answer
// holds an exchange for its whole timeout. No window may wait for that, so
// every exchange a window starts is a job here: the worker runs jobs one at a
// time, in the order they were posted, on a std::jthread of its own. A job
// reports progress and its result through callbacks that it calls on this
// thread; the window turns them into queued calls to its own thread and never
// waits for the worker.
//
// The worker keeps the jobs it was given in order, and nothing more: which
// job goes next, which one replaces another and what a click may do while
// one runs is the windows' session's to decide (ui/adapter_session.h), which hands
// the worker one job at a time.
//
// Cancelling: every job gets a stop token of its own. Cancel() requests a stop
// of the running job and of every one still waiting. A job is called exactly
// once, also when it was cancelled before its turn (its token then says so
// from the start, and it sends nothing), so whoever waits for its result
// always hears back. A job checks its token between exchanges, so it ends
// within one exchange (at most one link timeout). The destructor cancels and
// joins the same way: nothing runs once it returns.
//
// Hazard: a job must never wait for the thread that posted it (a blocking
// queued call to the UI thread, say). That thread may be in Cancel() or the
// destructor, waiting for the job, and neither would ever return.
class LinkWorker {
public:
    using Job = std::function<void(std::stop_token)>;
    // Starts the thread; tests replace it with one that fails.
    using Launcher = std::function<std::jthread(std::function<void(std::stop_token)>)>;

    LinkWorker();
    explicit LinkWorker(const Launcher& launcher);
    ~LinkWorker();
    LinkWorker(const LinkWorker&) = delete;
    LinkWorker& operator=(const LinkWorker&) = delete;

    // Queues a job. False when the worker has no thread (it could not
    // start) or is being destroyed; the job is then dropped unrun. The job's
    // token is stop's: whoever keeps stop can ask this one job to stop, and
    // Cancel() asks through the same source, so a job has one token to heed.
    [[nodiscard]] bool Post(Job job, std::stop_source stop = {});

    // Asks the running job and every waiting one to stop; returns at once.
    // Wait() then waits until all of them have been called.
    void Cancel();
    // Waits until no job runs or waits. Never from a job.
    void Wait();

    // True while a job runs or waits.
    bool Busy() const;
    bool Running() const { return thread_.joinable(); }

private:
    struct Entry {
        Job job;
        std::stop_source stop;
    };
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    std::optional<std::stop_source> current_;  // the running job's, while one runs
    bool closing_ = false;
    std::jthread thread_;  // last: it starts once everything above exists
};

}  // namespace quandor
