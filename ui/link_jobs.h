#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>

#include "link/link_worker.h"
#include "table/servo_table.h"

namespace quandor::ui {

// The windows' side of the link worker (see link/link_worker.h for the rule
// a click made while a job runs follows, and why).
//
// A job is queued here on the UI thread. Its turn comes once every earlier
// job has finished and its done has run on the UI thread; only then is start
// called, on the UI thread, to take the job's inputs (a copy of the control
// table, the captions it depends on) and to hand back the work for the
// worker. So a queued click sees the table as the jobs before it left it.
// The work always runs and done always runs after it on the UI thread, also
// for a cancelled job: the work finds its stop token set (from the start,
// when the job was cancelled before its turn) and decides what that means.
// A message box it opens holds the next job until OK, so messages keep their
// place among captions and log lines.
class LinkJobs : public QObject {
    Q_OBJECT
public:
    struct Step {
        std::function<void(std::stop_token)> work;  // on the worker; empty: nothing to send
        std::function<void()> done;                 // on the UI thread, after work
    };
    using Start = std::function<Step()>;

    explicit LinkJobs(QObject* parent = nullptr);
    explicit LinkJobs(const LinkWorker::Launcher& launcher, QObject* parent = nullptr);
    ~LinkJobs() override;

    // Queues a job. A non-empty key replaces a job of that key still waiting,
    // in its place. False when the worker has no thread; nothing is queued.
    bool Queue(Start start, const QString& key = {});

    // A job whose work returns a result for done.
    template <class Result>
    bool Run(std::function<std::function<Result(std::stop_token)>()> start,
             std::function<void(const Result&)> done, const QString& key = {}) {
        return Queue(
            [start = std::move(start), done = std::move(done)]() -> Step {
                auto work = start();
                if (!work) return {};
                auto result = std::make_shared<Result>();
                return {[work = std::move(work), result](std::stop_token stop) {
                            *result = work(std::move(stop));
                        },
                        [done, result] { done(*result); }};
            },
            key);
    }

    // Runs fn on the UI thread later (progress from the work). Never waits.
    void Post(std::function<void()> fn);

    // Drops the waiting jobs and asks the running one to stop; its done
    // still runs. Returns at once.
    void Cancel();
    // Cancels and waits for the running job (at most one exchange, one link
    // timeout when the servo does not answer); no done runs after this.
    void Shutdown();

    // True while a job runs or waits, until its done has run.
    bool Busy() const { return running_ || !pending_.empty(); }
    LinkWorker& Worker() { return *worker_; }

signals:
    // The last job's done has run and nothing waits.
    void Idle();

private:
    struct Pending {
        Start start;
        QString key;
    };
    void Pump();

    std::deque<Pending> pending_;
    bool running_ = false;
    bool closed_ = false;
    std::unique_ptr<LinkWorker> worker_;
};

// Puts into table what a job changed in its copy (the registers where after
// differs from before), leaving alone what the window changed meanwhile in
// the others.
void MergeChanges(ServoTable& table, const ServoTable& before, const ServoTable& after);

// A job on a copy of the control table, taken when its turn comes. What the
// work changed in the copy is merged back into table before done runs. A job
// cancelled before its turn sends nothing and shows nothing.
template <class Result>
bool RunOnTable(LinkJobs& jobs, ServoTable& table,
                std::function<Result(ServoTable&, std::stop_token)> work,
                std::function<void(const Result&)> done, const QString& key = {}) {
    struct Copy {
        ServoTable before, after;
        Result result;
        bool ran = false;
    };
    return jobs.Queue(
        [&table, work = std::move(work), done = std::move(done)]() -> LinkJobs::Step {
            auto copy = std::make_shared<Copy>(Copy{table, table, Result{}, false});
            return {[work, copy](std::stop_token stop) {
                        if (stop.stop_requested()) return;
                        copy->ran = true;
                        copy->result = work(copy->after, std::move(stop));
                    },
                    [&table, done, copy] {
                        if (!copy->ran) return;
                        MergeChanges(table, copy->before, copy->after);
                        done(copy->result);
                    }};
        },
        key);
}

}  // namespace quandor::ui
