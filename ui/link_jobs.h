#pragma once

#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>

#include "link/link_worker.h"
#include "link/servo_usb.h"
#include "ops/restore_output.h"
#include "table/servo_table.h"

namespace quandor {
class ReopeningTransport;
}

namespace quandor::ui {

// The windows' session with the adapter: the one queue of the exchanges the
// windows start, the link they run on, and what the adapter was last set to.
//
// A click is a transaction. A job queued by a click opens one, and it stays
// open until the job's done has run: meanwhile the main window takes no
// other input (see ui/input_gate.h), so the page never changes under a job,
// a job's inputs are what the user saw when clicking, and a result replaces
// what it read whole. Controls that must stay live by their nature (a slider
// while it is dragged, the running patterns and polls, STOP, CANCEL) queue
// live jobs instead: they open no transaction, and a live job with a key
// replaces a waiting job of that key in its place, so at most one of its kind
// waits.
//
// A job is queued here on the UI thread. Its turn comes once every earlier
// job has finished and its done has run on the UI thread; then start is
// called, on the UI thread, to hand back the work for the worker, which gets
// the link as its argument: pages hold no link of their own.
//
// Before a job's work, the session looks whether the adapter went away: if
// so it searches once, and when the adapter is back it first sets it again to
// what the windows last set (Adapter()), telling the status line.
//
// Cancel() asks the running job to stop and marks every waiting one
// cancelled: each still gets its turn, its work finds its stop token set from
// the start and sends nothing, and its done runs. Drop() and a replacement
// by key throw a waiting job away unrun: its done never runs. A message box
// that a done opens holds the next job until OK, so messages keep their
// place among captions and log lines.
class LinkJobs : public QObject {
    Q_OBJECT
public:
    using Work = std::function<void(CServoUsb&, std::stop_token)>;
    struct Step {
        Work work;                   // on the worker; empty: nothing to send
        std::function<void()> done;  // on the UI thread, after work
    };
    using Start = std::function<Step()>;
    // How a job takes the window's input.
    enum class Kind {
        Click,  // a transaction: no other input until its done has run
        Live,   // from a control that stays live; opens no transaction
    };

    explicit LinkJobs(QObject* parent = nullptr);
    explicit LinkJobs(const LinkWorker::Launcher& launcher, QObject* parent = nullptr);
    ~LinkJobs() override;

    // The link every job runs on, and the transport that finds the adapter
    // again after an unplug (may be null). Before the first job.
    void SetLink(CServoUsb* link, ReopeningTransport* adapter = nullptr);
    CServoUsb* Link() const { return link_; }
    const ReopeningTransport* Adapter() const { return adapter_; }

    // Queues a job. A non-empty key replaces a waiting job of that key, in
    // its place. False when there is no link or the worker has no thread;
    // nothing is queued then.
    bool Queue(Start start, Kind kind = Kind::Click, const QString& key = {});

    // A job whose work returns a result for done.
    template <class Result>
    bool Run(std::function<std::function<Result(CServoUsb&, std::stop_token)>()> start,
             std::function<void(const Result&)> done, Kind kind = Kind::Click,
             const QString& key = {}) {
        return Queue(
            [start = std::move(start), done = std::move(done)]() -> Step {
                auto work = start();
                if (!work) return {};
                auto result = std::make_shared<Result>();
                return {[work = std::move(work), result](CServoUsb& link, std::stop_token stop) {
                            *result = work(link, std::move(stop));
                        },
                        [done, result] { done(*result); }};
            },
            kind, key);
    }

    // Runs fn on the UI thread later (progress from the work). Never waits.
    void Post(std::function<void()> fn);

    // Throws away the waiting job of key, unrun; its done does not run.
    void Drop(const QString& key);
    // Asks the running job to stop and cancels the waiting ones; every done
    // still runs. Returns at once.
    void Cancel();
    // Cancels and waits for the running job (at most one exchange, one link
    // timeout when the servo does not answer); no done runs after this.
    void Shutdown();

    // True while a job runs or waits, until its done has run.
    bool Busy() const { return running_ || !pending_.empty(); }
    // True from a click's job being queued until its done has run.
    bool InTransaction() const { return transactions_ > 0; }
    bool Waiting(const QString& key) const;

    // What the adapter should be in; the pages set it as they send.
    AdapterState& State() { return state_; }

    // When nothing runs or waits, looks at the system's device list on the
    // worker (no exchange): an adapter gone from it is taken as unplugged,
    // and one that is back is opened and set again as the windows left it.
    void LookForAdapter();

signals:
    // The last job's done has run and nothing waits.
    void Idle();
    // A transaction opened (true) or the last one closed (false).
    void TransactionChanged(bool open);
    // What the status line should say about the adapter now.
    void AdapterNews(const QString& text);

private:
    struct Pending {
        Start start;
        QString key;
        Kind kind = Kind::Click;
        bool cancelled = false;
    };
    void Pump();
    void Finished(const Pending& job);
    // On the worker: searches for a lost adapter and sets it again.
    void Reconnect(CServoUsb& link, const AdapterState& state);

    std::deque<Pending> pending_;
    bool running_ = false;
    bool closed_ = false;
    int transactions_ = 0;
    CServoUsb* link_ = nullptr;
    ReopeningTransport* adapter_ = nullptr;
    AdapterState state_;
    std::unique_ptr<LinkWorker> worker_;
};

// The words of the status line for a restore after a replug.
QString RestoreNews(const AdapterState& state, const OpStatus& status);

// A job on a copy of the control table, taken when its turn comes. The copy
// the work leaves replaces the table whole before done runs: the window took
// no input meanwhile, so there is nothing of the user's to keep. A job
// cancelled before its turn sends nothing and shows nothing.
template <class Result>
bool RunOnTable(LinkJobs& jobs, ServoTable& table,
                std::function<Result(CServoUsb&, ServoTable&, std::stop_token)> work,
                std::function<void(const Result&)> done,
                LinkJobs::Kind kind = LinkJobs::Kind::Click, const QString& key = {}) {
    struct Copy {
        ServoTable table;
        Result result;
        bool ran = false;
    };
    return jobs.Queue(
        [&table, work = std::move(work), done = std::move(done)]() -> LinkJobs::Step {
            auto copy = std::make_shared<Copy>(Copy{table, Result{}, false});
            return {[work, copy](CServoUsb& link, std::stop_token stop) {
                        if (stop.stop_requested()) return;
                        copy->ran = true;
                        copy->result = work(link, copy->table, std::move(stop));
                    },
                    [&table, done, copy] {
                        if (!copy->ran) return;
                        table = copy->table;
                        done(copy->result);
                    }};
        },
        kind, key);
}

}  // namespace quandor::ui
