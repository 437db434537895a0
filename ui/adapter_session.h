#pragma once

#include <QObject>
#include <QString>
#include <chrono>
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
// live jobs (Kind::Live), which open no transaction; a live job with a key
// replaces a waiting job of that key in its place, so at most one of a kind
// waits. A done may open a message box: while it is open the clicks queued
// after it wait (messages keep their place among captions and log lines), but
// live jobs go on, so a running pattern or poll never stops for a box.
//
// The adapter. The session keeps what the windows last set the adapter to
// (State()). Once a second while nothing waits (LookForAdapter()), and
// before every job's work, it looks at the adapter without an exchange: a handle that no longer
// works (a cable pulled, however briefly) is taken as an unplug, and an adapter found again is
// opened and set back to State() before anything else is sent. While the adapter stays away it is
// searched for at most once a second, however many live jobs come; a click
// always searches, so that the user's action right after a replug works.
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

    explicit AdapterSession(QObject* parent = nullptr);
    explicit AdapterSession(const LinkWorker::Launcher& launcher, QObject* parent = nullptr);
    ~AdapterSession() override;

    // The link every job runs on, the table the jobs read and write, and the
    // transport that finds the adapter again after an unplug (may be null).
    // Before the first job.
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

    // True while a job runs or waits, until its done has run.
    bool Busy() const { return running_ || !pending_.empty(); }
    // True while a job of key runs or waits.
    bool Busy(const QString& key) const;
    // True from a click's job being queued until its done has run.
    bool InTransaction() const { return transactions_ > 0; }

    // What the adapter should be in; the pages set it as they send.
    AdapterState& State() { return state_; }

    // When nothing runs or waits, looks at the adapter on the worker (no
    // exchange) as described above.
    void LookForAdapter();

signals:
    // The last job's done has run and nothing waits.
    void Idle();
    // A transaction opened (true) or the last one closed (false).
    void TransactionChanged(bool open);
    // A job's work has ended and its done is about to run: what a click
    // waited for has come.
    void ResultArrived();
    // What the status line should say about the adapter now: news of a
    // restore, or empty for its plain state.
    void AdapterNews(const QString& text);

private:
    struct Entry {
        Job job;
        std::shared_ptr<std::stop_source> stop;
        bool began = false;  // set on the worker as the work begins
    };
    void Pump();
    // Takes the next job whose turn may come now: any while no result is
    // being shown, only a live one while a done has a message box open.
    bool TakeNext(Entry& entry);
    void End(Entry& entry, Ending ending);
    // On the worker: looks at the adapter, searches for a lost one (at most
    // once a second unless for a click), and sets one found again back to
    // state.
    void Look(CServoUsb& link, const AdapterState& state, bool click);

    std::deque<Entry> pending_;
    std::shared_ptr<std::stop_source> runningStop_;
    QString runningKey_;
    bool running_ = false;
    int showing_ = 0;  // dones running now (a message box may hold one open)
    bool closed_ = false;
    int transactions_ = 0;
    CServoUsb* link_ = nullptr;
    ServoTable* table_ = nullptr;
    ReopeningTransport* adapter_ = nullptr;
    AdapterState state_;
    // On the worker: when the adapter was last searched for.
    std::chrono::steady_clock::time_point lastSearch_{};
    std::unique_ptr<LinkWorker> worker_;
};

// The words of the status line for a restore after a replug.
QString RestoreNews(const AdapterState& state, const OpStatus& status);

// A job whose work returns a result, shown by shown when the job Ran; ended
// (if any) hears every other ending.
template <class Result>
AdapterSession::Job ResultJob(AdapterSession::Kind kind, const QString& key, bool onTable,
                              std::function<Result(CServoUsb&, ServoTable&, std::stop_token)> work,
                              std::function<void(const Result&)> shown,
                              std::function<void(AdapterSession::Ending)> ended = {}) {
    auto result = std::make_shared<Result>();
    return {
        kind, key, onTable,
        [result, work = std::move(work)](CServoUsb& link, ServoTable& table, std::stop_token stop) {
            *result = work(link, table, std::move(stop));
        },
        [result, shown = std::move(shown), ended = std::move(ended)](AdapterSession::Ending e) {
            if (e == AdapterSession::Ending::Ran) {
                if (shown) shown(*result);
            } else if (ended) {
                ended(e);
            }
        }};
}

}  // namespace quandor::ui
