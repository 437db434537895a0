#include "ui/adapter_session.h"

#include <QMetaObject>
#include <algorithm>
#include <vector>

#include "link/reopening_transport.h"

namespace quandor::ui {

AdapterSession::AdapterSession(QObject* parent) : AdapterSession(LinkWorker::Launcher{}, parent) {}

AdapterSession::AdapterSession(const LinkWorker::Launcher& launcher, QObject* parent)
    : QObject(parent),
      worker_(launcher ? std::make_unique<LinkWorker>(launcher) : std::make_unique<LinkWorker>()) {
    lookTimer_.setInterval(kLookInterval);
    connect(&lookTimer_, &QTimer::timeout, this, &AdapterSession::LookForAdapter);
}

AdapterSession::~AdapterSession() {
    Shutdown();
}

void AdapterSession::SetLink(CServoUsb* link, ServoTable* table, ReopeningTransport* adapter) {
    link_ = link;
    table_ = table;
    adapter_ = adapter;
    if (adapter_)
        lookTimer_.start();
    else
        lookTimer_.stop();
}

bool AdapterSession::Submit(Job job) {
    if (closed_ || !link_ || !worker_->Running()) return false;
    if (job.onTable && !table_) return false;
    const bool click = job.kind == Kind::Click;
    if (click && transactions_++ == 0) emit TransactionChanged(true);
    Entry entry{std::move(job), std::stop_source()};
    auto same = entry.job.key.isEmpty()
                    ? pending_.end()
                    : std::find_if(pending_.begin(), pending_.end(),
                                   [&](const Entry& e) { return e.job.key == entry.job.key; });
    if (same != pending_.end()) {
        // The newer job takes the waiting one's place; the older one is
        // skipped.
        Entry older = std::exchange(*same, std::move(entry));
        End(older, Ending::Skipped);
    } else {
        pending_.push_back(std::move(entry));
    }
    Pump();
    return true;
}

bool AdapterSession::Busy(const QString& key) const {
    if (running_ && runningKey_ == key) return true;
    if (std::find(showingKeys_.begin(), showingKeys_.end(), key) != showingKeys_.end()) return true;
    return std::any_of(pending_.begin(), pending_.end(),
                       [&](const Entry& e) { return e.job.key == key; });
}

void AdapterSession::Post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)] {
            if (!closed_) fn();
        },
        Qt::QueuedConnection);
}

void AdapterSession::End(Entry& entry, Ending ending) {
    const bool click = entry.job.kind == Kind::Click;
    const bool done = static_cast<bool>(entry.job.done);
    if (done) {
        // A message box the done opens holds the clicks queued after it,
        // not the live jobs (TakeNext).
        if (showing_++ == 0) emit ShowingResult(true);
        showingKeys_.push_back(entry.job.key);
        entry.job.done(ending);
        showingKeys_.erase(std::find(showingKeys_.begin(), showingKeys_.end(), entry.job.key));
    }
    // The transaction closes before the result stops showing: the window
    // hears whether it still waits for the servo after this result.
    if (click && --transactions_ == 0) emit TransactionChanged(false);
    if (done && --showing_ == 0) emit ShowingResult(false);
}

bool AdapterSession::TakeNext(Entry& entry) {
    auto next = pending_.begin();
    if (showing_ > 0)
        next = std::find_if(pending_.begin(), pending_.end(),
                            [](const Entry& e) { return e.job.kind == Kind::Live; });
    if (next == pending_.end()) return false;
    entry = std::move(*next);
    pending_.erase(next);
    return true;
}

void AdapterSession::Pump() {
    Entry entry;
    while (!running_ && !closed_ && TakeNext(entry)) {
        if (!entry.job.work) {
            End(entry, entry.stop.stop_requested() ? Ending::Stopped : Ending::Ran);
            continue;
        }
        running_ = true;
        runningKey_ = entry.job.key;
        runningStop_ = entry.stop;
        // The copy is taken now, on the UI thread, when every earlier job
        // has put its result in the table.
        auto table = std::make_shared<ServoTable>(entry.job.onTable ? *table_ : ServoTable{});
        auto job = std::make_shared<Entry>(std::move(entry));
        const bool posted = worker_->Post(
            [this, link = link_, state = state_, table, job](std::stop_token stop) {
                // The link is this thread's: an exchange from any other would be
                // refused.
                link->BindToThisThread();
                // Stopped on its way to the worker: it never began.
                if (!stop.stop_requested()) {
                    job->began = true;
                    Look(*link, state, job->job.kind == Kind::Click);
                    job->job.work(*link, *table, stop);
                }
                QMetaObject::invokeMethod(
                    this,
                    [this, table, job] {
                        if (closed_) return;
                        if (job->began && job->job.onTable) *table_ = *table;
                        Finish(*job, !job->began                  ? Ending::Skipped
                                     : job->stop.stop_requested() ? Ending::Stopped
                                                                  : Ending::Ran);
                    },
                    Qt::QueuedConnection);
            },
            job->stop);
        if (!posted) Finish(*job, Ending::Skipped);
    }
}

void AdapterSession::Finish(Entry& entry, Ending ending) {
    // The worker is free for a live job while the done holds a message box
    // open; the session stays Busy() until the done has run.
    running_ = false;
    runningKey_.clear();
    runningStop_ = std::stop_source(std::nostopstate);
    End(entry, ending);
    Pump();
    if (!Busy() && !closed_) emit Idle();
}

void AdapterSession::Look(CServoUsb& link, const AdapterState& state, bool click) {
    if (!adapter_) return;
    const bool wasHere = adapter_->Here();
    if (adapter_->Look() != HidTransport::Presence::Gone) return;
    if (wasHere) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!closed_) emit AdapterNews({});
            },
            Qt::QueuedConnection);
    }
    // While it stays away, one search a second however many live jobs come
    // (on Windows each is a full enumeration of the HID devices). A click
    // always looks: the user's action right after the replug must not fail
    // for a search skipped.
    const auto now = std::chrono::steady_clock::now();
    if (!click && lastSearch_ != std::chrono::steady_clock::time_point{} &&
        now - lastSearch_ < kSearchInterval)
        return;
    lastSearch_ = now;
    if (!adapter_->Reopen()) return;
    // It powered up as it always does (the bus, no pulses): first set it
    // back to what the windows had it do.
    const OpStatus restored = RestoreAdapter(link, state);
    const QString news = RestoreNews(state, restored);
    QMetaObject::invokeMethod(
        this,
        [this, news] {
            if (!closed_) emit AdapterNews(news);
        },
        Qt::QueuedConnection);
}

QString RestoreNews(const AdapterState& state, const OpStatus& status) {
    if (!status.Ok())
        return QStringLiteral("adapter connected again, but setting it back failed (%1)")
            .arg(QString::fromStdString(Describe(status)));
    switch (state.mode) {
        case AdapterState::Mode::Pulse:
            return QStringLiteral("adapter connected again: signal restored");
        case AdapterState::Mode::Bus:
            return QStringLiteral("adapter connected again: bus restored");
        case AdapterState::Mode::Untouched:
            break;
    }
    return QStringLiteral("adapter connected again");
}

void AdapterSession::LookForAdapter() {
    if (Busy() || closed_ || !adapter_) return;
    // The look itself comes before every job's work: this job only gives it
    // a turn.
    (void)Submit(MakeJob({.kind = Kind::Live,
                          .key = QStringLiteral("look"),
                          .work = [](CServoUsb&, ServoTable&, std::stop_token) {}}));
}

void AdapterSession::Stop(const QString& key) {
    if (running_ && runningKey_ == key) runningStop_.request_stop();
    std::vector<Entry> skipped;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->job.key == key) {
            skipped.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (Entry& e : skipped) End(e, Ending::Skipped);
    // A done may have queued a click while it ran: its turn comes now.
    Pump();
    if (!Busy()) emit Idle();
}

void AdapterSession::Cancel() {
    if (running_) runningStop_.request_stop();
    std::vector<Entry> skipped(std::make_move_iterator(pending_.begin()),
                               std::make_move_iterator(pending_.end()));
    pending_.clear();
    for (Entry& e : skipped) End(e, Ending::Skipped);
    // A done may have queued a click while it ran: its turn comes now.
    Pump();
    if (!Busy()) emit Idle();
}

void AdapterSession::Shutdown() {
    if (closed_) return;
    closed_ = true;
    lookTimer_.stop();
    pending_.clear();
    // The running job's own source: the worker asks through it.
    worker_->Cancel();
    worker_->Wait();
}

}  // namespace quandor::ui
