#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stop_token>
#include <type_traits>
#include <vector>

#include "link/link_worker.h"
#include "link/servo_usb.h"
#include "ops/restore_output.h"
#include "table/servo_table.h"

namespace quandor {
class ReopeningTransport;
}

namespace quandor::ui {

// The windows' session with the adapter: the one queue of the exchanges the
// windows start, the link and the control table they run on, what the
// adapter should be set to, and keeping the adapter so across an unplug.
//
// Jobs. Every exchange a window starts is a Job, queued with Submit() on the
// UI thread. Jobs take their turns one at a time in the order queued; a
// job's work runs on the link worker and gets the link, a copy of the
// control table taken at its turn (when it asks for one: the copy then
// replaces the table whole once the work has run) and a stop token. Then its
// done runs on the UI thread and hears how the job ended:
//   Ran      the work ran, and nobody asked it to stop;
//   Stopped  the work began, and Cancel() or Stop() asked it to stop before
//            its done ran: it may have sent part or all of what it meant to
//            send, and it ended at its next safe point;
//   Skipped  its work never began: Cancel(), Stop() or a newer job with its
//            key took it out of the queue. Nothing of it was sent.
// That is the one rule: every job queued gets exactly one ending and its done
// runs once (never after Shutdown()), whatever happened to it. Pages show a
// result only when a job Ran; Stopped and Skipped only put the page's own
// state back.
//
// Clicks and live jobs. A click's job (Kind::Click) is a transaction: from
// its submission until its done has returned the main window takes no other
// input (ui/input_gate.h), so the page never changes under a job and its
// inputs are what the user saw. Controls that must stay live by their nature
// (a slider being dragged, a running pattern, polling, STOP, CANCEL) queue
// live jobs (Kind::Live), which open no transaction. A job with a key (a
// goal, a poll, a pattern's width) replaces a waiting job of that key in its
// place, whatever its kind, so at most one of a kind waits. A done may open
// a message box: while it is open the clicks queued after it wait (messages
// keep their place among captions and log lines), but live jobs go on, so a
// running pattern or poll never stops for a box; a click queued from a done
// takes its turn once that done has returned.
//
// Building a job. Pages build every job one way, with MakeJob below: what
// the work returns is handed to shown when the job Ran, and ended hears the
// other endings.
//
// The adapter. The session keeps what the windows last set the adapter to
// (State()). Once a second while nothing runs or waits (a timer of its own),
// and before every job's work, it looks at the adapter without an exchange: a
// handle that no longer works (a cable pulled, however briefly) is taken as
// an unplug, and an adapter found again is opened and set back to State()
// before anything else is sent. While the adapter stays away it is searched
// for at most once a second, however many live jobs come; a click always
// searches, so that the user's action right after a replug works.
class AdapterSession : public QObject {
    Q_OBJECT
public:
    enum class Kind { Click, Live };
    enum class Ending { Ran, Stopped, Skipped };
    using Work = std::function<void(CServoUsb&, ServoTable&, std::stop_token)>;
    struct Job {
        Kind kind = Kind::Click;
        QString key;           // live jobs: a newer one replaces a waiting one
        bool onTable = false;  // the work gets a copy of the table, which replaces it after
        Work work;             // on the worker; empty: nothing to send
        std::function<void(Ending)> done;  // on the UI thread, once
    };
    // Searched for at most this often while the adapter is away.
    static constexpr std::chrono::milliseconds kSearchInterval{1000};

    // The adapter is looked at this often while nothing runs or waits.
    static constexpr std::chrono::milliseconds kLookInterval{1000};

    explicit AdapterSession(QObject* parent = nullptr);
    explicit AdapterSession(const LinkWorker::Launcher& launcher, QObject* parent = nullptr);
    ~AdapterSession() override;

    // The link every job runs on, the table the jobs read and write, and the
    // transport that finds the adapter again after an unplug (may be null).
    // Before the first job. With an adapter the once-a-second look starts.
    void SetLink(CServoUsb* link, ServoTable* table, ReopeningTransport* adapter = nullptr);
    // The table the pages show; the jobs' copies replace it.
    ServoTable* Table() const { return table_; }

    // Queues a job. False when there is no link or the worker has no
    // thread: nothing is queued then and done does not run.
    bool Submit(Job job);

    // Runs fn on the UI thread later (progress from a job's work). Never waits.
    void Post(std::function<void()> fn);

    // Asks the job of key to stop if it runs, and skips those that wait.
    void Stop(const QString& key);
    // Asks the running job to stop and skips every waiting one.
    void Cancel();
    // Cancels and waits for the running job (at most one exchange, one link
    // timeout when the servo does not answer); no done runs after this.
    void Shutdown();

    // True while a job runs or waits, until its done has run (inside its
    // done too).
    bool Busy() const { return running_ || !pending_.empty() || showing_ > 0; }
    // The same for the jobs of key.
    bool Busy(const QString& key) const;
    // True from a click's job being queued until its done has run.
    bool InTransaction() const { return transactions_ > 0; }

    // What the adapter should be in; the pages set it as they send.
    AdapterState& State() { return state_; }

signals:
    // The last job's done has run and nothing waits.
    void Idle();
    // A transaction opened (true) or the last one closed (false).
    void TransactionChanged(bool open);
    // A done began to run (true), or the last one running returned (false):
    // while one runs, the window waits for the user (a message box), not for
    // the servo.
    void ShowingResult(bool showing);
    // What the status line should say about the adapter now: news of a
    // restore, or empty for its plain state.
    void AdapterNews(const QString& text);

private:
    struct Entry {
        Job job;
        // The one way to ask this job to stop: the worker hands its token to
        // the work, and Stop(), Cancel() and Shutdown() all ask through it.
        std::stop_source stop;
        bool began = false;  // set on the worker as the work begins
    };
    void Pump();
    // When nothing runs or waits, looks at the adapter on the worker (no
    // exchange) as described above.
    void LookForAdapter();
    // After a job's work (or its turn without work): runs its done, then
    // gives the next job its turn.
    void Finish(Entry& entry, Ending ending);
    // Takes the next job whose turn may come now: any while no result is
    // being shown, only a live one while a done has a message box open.
    bool TakeNext(Entry& entry);
    void End(Entry& entry, Ending ending);
    // On the worker: looks at the adapter, searches for a lost one (at most
    // once a second unless for a click), and sets one found again back to
    // state.
    void Look(CServoUsb& link, const AdapterState& state, bool click);

    std::deque<Entry> pending_;
    std::stop_source runningStop_{std::nostopstate};
    QString runningKey_;
    bool running_ = false;
    int showing_ = 0;                   // dones running now (a message box may hold one open)
    std::vector<QString> showingKeys_;  // their keys
    bool closed_ = false;
    int transactions_ = 0;
    CServoUsb* link_ = nullptr;
    ServoTable* table_ = nullptr;
    ReopeningTransport* adapter_ = nullptr;
    AdapterState state_;
    QTimer lookTimer_;
    // On the worker: when the adapter was last searched for.
    std::chrono::steady_clock::time_point lastSearch_{};
    std::unique_ptr<LinkWorker> worker_;
};

// The words of the status line for a restore after a replug.
QString RestoreNews(const AdapterState& state, const OpStatus& status);

namespace detail {
template <class Result>
struct JobTypes {
    using Work = std::function<Result(CServoUsb&, ServoTable&, std::stop_token)>;
    using Shown = std::function<void(const Result&)>;
};
template <>
struct JobTypes<void> {
    using Work = AdapterSession::Work;
    using Shown = std::function<void()>;
};
}  // namespace detail

// What a page says of a job, by name: MakeJob<Result>({.kind = ..., .work =
// ..., .shown = ...}). work runs on the worker (empty: nothing to send);
// shown gets what it returned, on the UI thread, when the job Ran; ended
// hears Stopped and Skipped, for a page to put its own state back.
template <class Result = void>
struct JobOf {
    AdapterSession::Kind kind = AdapterSession::Kind::Click;
    QString key = {};
    bool onTable = false;
    typename detail::JobTypes<Result>::Work work = {};
    typename detail::JobTypes<Result>::Shown shown = {};
    std::function<void(AdapterSession::Ending)> ended = {};
};

template <class Result = void>
AdapterSession::Job MakeJob(JobOf<Result> job) {
    if constexpr (std::is_void_v<Result>) {
        return {
            job.kind, std::move(job.key), job.onTable, std::move(job.work),
            [shown = std::move(job.shown), ended = std::move(job.ended)](AdapterSession::Ending e) {
                if (e == AdapterSession::Ending::Ran) {
                    if (shown) shown();
                } else if (ended) {
                    ended(e);
                }
            }};
    } else {
        auto result = std::make_shared<Result>();
        AdapterSession::Work work;
        if (job.work)
            work = [result, w = std::move(job.work)](CServoUsb& link, ServoTable& table,
                                                     std::stop_token stop) {
                *result = w(link, table, std::move(stop));
            };
        return {job.kind, std::move(job.key), job.onTable, std::move(work),
                [result, shown = std::move(job.shown),
                 ended = std::move(job.ended)](AdapterSession::Ending e) {
                    if (e == AdapterSession::Ending::Ran) {
                        if (shown) shown(*result);
                    } else if (ended) {
                        ended(e);
                    }
                }};
    }
}

}  // namespace quandor::ui
